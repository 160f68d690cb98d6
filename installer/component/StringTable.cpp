// The component's string table: every block in six language versions. The German, Spanish,
// Italian and French versions carry the English texts; the Japanese version translates them,
// except for the texts that stay English there.
#include "installer/component/StringTable.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// English (United States) (1033)
constexpr plat::StringTableEntry kEnglish[] = {
    {1,
     u"At least 1 NIC on the system has older firmware than that which is available in the "
     u"component. Firmware update is recommended. Press install to display installed version(s) "
     u"and firmware available in this component.\r\n"},
    {2,
     u"All NICs in the system for which there is a corresponding firmware version in this "
     u"component have the same version of firmware as that which is available in the component. "
     u"Firmware upgrade is not necessary. To display installed version(s) and firmware available "
     u"in this component, press install.\r\n"},
    {3,
     u"All NICs in the system for which there is a corresponding firmware version in the component "
     u"are either the same or newer than the firmware version available in the component. At least "
     u"1 NIC on the system has newer firmware than that which is available in the component. "
     u"Firmware upgrade is not recommended. To display installed version(s) and firmware available "
     u"in this component, press install.\r\n"},
    {4,
     u"Checking all NICs in the system for installed firmware and generating discovery XML "
     u"file.\r\n"},
    {5, u"Reading XML file and performing firmware updates.\r\n"},
    {6, u"XML file name should follow /d option.\r\n"},
    {7, u"All firmware discovery successful.Details in xml file.\r\n"},
    {9, u"XML file name should follow /u option.\r\n"},
    {10, u"Error reading XML file.\r\n"},
    {11, u"Read the XML file and completed upgrade successfully.\r\n"},
    {12, u"Version report completed successfully.\r\n"},
    {19,
     u"NXND6ZEBO driver service is running.  Please update driver to version 4.3.11.407 or later "
     u"for successful operation.\r\n"},
    {21, u"Dependencies Passed -- Driver and firmware set allowed for update.\r\n"},
    {22,
     u"All EEPROM updates were successful.  A reboot is required to be able to update the flash "
     u"rom. See log for more information.\r\n"},
    {23,
     u"Brisk component executed from an unsupported PKGHOST release.  PKGHOST version 6.0 or later "
     u"is required for proper firmware install.\r\n"},
    {24,
     u"Dependencies Failed -- Driver and firmware set are not allowed for update. Please install "
     u"driver version 4.0.539.13875 prior to performing firmware upgrade on devices with firmware "
     u"version 4.0.550 or earlier installed. See nxflash.log for further details.\r\n"},
    {25,
     u"Dependencies Failed -- Driver and firmware set are not allowed for update. Please install "
     u"driver version 4.3.11.407 prior to performing firmware upgrade on devices with firmware "
     u"version 4.0.550 or earlier installed. See nxflash.log for further details.\r\n"},
    {80,
     u"An error occured during discovering hardware. See BcmNicFwUpg.log for more "
     u"information.\r\n"},
    {81,
     u"An error occured during discovering hardware. See QlNicFwUpg.log for more information.\r\n"},
    {82,
     u"An error occured during discovering hardware. See zeboromsmith.log for more "
     u"information.\r\n"},
    {83,
     u"An error occured during discovering hardware. See nxflash.log for more information.\r\n"},
    {84,
     u"An error occured during discovering hardware. See zeboqlflash.log for more "
     u"information.\r\n"},
    {85,
     u"An error occured during discovering hardware. See qlbbfwupg.log for more information.\r\n"},
    {130,
     u"All firmware is up to date. No updates were performed. See BcmNicFwUpg.log for more "
     u"information.\r\n"},
    {131,
     u"All firmware is up to date.  No updates were performed.  See QlNicFwUpg.log for more "
     u"information.\r\n"},
    {132,
     u"All firmware is up to date. No updates were performed. See zeboromsmith.log for more "
     u"information.\r\n"},
    {133,
     u"All firmware is up to date.  No updates were performed.  See nxflash.log for more "
     u"information.\r\n"},
    {134,
     u"All firmware is up to date.  No updates were performed.  See zeboqlflash.log for more "
     u"information.\r\n"},
    {135,
     u"All firmware is up to date.  No updates were performed.  See qlbbfwupg.log for more "
     u"information.\r\n"},
    {140,
     u"An error occured during the firmware installation or update process. See BcmNicFwUpg.log "
     u"for more information.\r\n"},
    {141,
     u"An error occured during the firmware installation or update process.  See QlNicFwUpg.log "
     u"for more information.\r\n"},
    {142,
     u"An error occured during the firmware installation or update process. See zeboromsmith.log "
     u"for more information.\r\n"},
    {143,
     u"An error occured during the firmware installation or update process.  See nxflash.log for "
     u"more information.\r\n"},
    {144,
     u"An error occured during the firmware installation or update process.  See zeboqlflash.log "
     u"for more information.\r\n"},
    {145,
     u"An error occured during the firmware installation or update process.  See qlbbfwupg.log for "
     u"more information.\r\n"},
    {150,
     u"All firmware installations were successful. See BcmNicFwUpg.log for more information.\r\n"},
    {151,
     u"All firmware installations were successful.  See QlNicFwUpg.log for more information.\r\n"},
    {152,
     u"All firmware installations were successful. See zeboromsmith.log for more information.\r\n"},
    {153,
     u"All firmware installations were successful.  See nxflash.log for more information.\r\n"},
    {154,
     u"All firmware installations were successful.  See zeboqlflash.log for more information.\r\n"},
    {155,
     u"All firmware installations were successful.  See qlbbfwupg.log for more information.\r\n"},
    {160,
     u"Zebo Broadcom NX1 Driver is required but is not currently installed and running.  Please "
     u"install or load driver and then retry setup.\r\n"},
    {161,
     u"Zebo QLogic NX2 Multifunction Driver is required, but is not currently installed and "
     u"running.  Please install or load driver and retry setup.\r\n"},
    {162,
     u"Zebo KD-Series Korvash lnq Driver or Zebo Korvash tvn Driver or Zebo Korvash tvt Driver is "
     u"required but is not currently installed and running. Please install or load driver and then "
     u"retry setup.\r\n"},
    {163,
     u"Zebo KD-Series QLogic P3P Multifunction Driver is required, but is not currently installed "
     u"and running.  Please install or load driver and retry setup.\r\n"},
    {164,
     u"Zebo KD-Series QLogic P3P Multifunction Driver is required, but is not currently installed "
     u"and running.  Please install or load driver and retry setup.\r\n"},
    {165,
     u"ZeboE QLogic FastLinQ Driver is required, but is not currently installed and running.  "
     u"Please install or load driver and retry setup.\r\n"},
    {180,
     u"Zebo Broadcom NX1 Driver x64 Edition is required but is not currently installed and "
     u"running.  Please install or load driver and then retry setup.\r\n"},
    {181,
     u"Zebo QLogic NX2 Multifunction Driver x64 Edition is required but is not currently installed "
     u"and running.  Please install or load driver and retry setup.\r\n"},
    {182,
     u"Zebo Korvash lnq Driver - x64 edition or Zebo Korvash tvn Driver - x64 edition or Zebo "
     u"Korvash tvt Driver - x64 edition or Zebo Korvash ftya Driver - x64 edition is required but "
     u"is not currently installed and running. Please install or load driver and then retry "
     u"setup.\r\n"},
    {183,
     u"Zebo KD-Series QLogic P3P Multifunction Driver x64 Edition is required but is not currently "
     u"installed and running.  Please install or load driver and retry setup.\r\n"},
    {184,
     u"Zebo KD-Series QLogic P3P Multifunction Driver x64 Edition is required but is not currently "
     u"installed and running.  Please install or load driver and retry setup.\r\n"},
    {185,
     u"ZeboE QLogic FastLinQ Driver x64 Edition is required but is not currently installed and "
     u"running.  Please install or load driver and retry setup.\r\n"},
};

// German (7), Spanish (10), Italian (1040) and French (Belgium) (2060) carry the English texts;
// German alone writes message 7 with two blanks after the first sentence.
template <size_t N>
constexpr std::array<plat::StringTableEntry, N> WithText(const plat::StringTableEntry (&base)[N],
                                                         uint32_t id, const char16_t* text) {
    std::array<plat::StringTableEntry, N> entries{};
    for (size_t i = 0; i < N; ++i)
        entries[i] = base[i].id == id ? plat::StringTableEntry{id, text} : base[i];
    return entries;
}

constexpr auto kGerman = WithText(kEnglish, MSG_DISCOVERY_DONE,
                                  u"All firmware discovery successful.  Details in xml file.\r\n");

// Japanese (1041)
constexpr plat::StringTableEntry kJapanese[] = {
    {1,
     u"システム上の少なくとも 1 つの NIC "
     u"に、このコンポーネントで提供されているものより古いファームウェアがインストールされています。"
     u"ファームウェアの更新をお勧めします。インストールされているバージョンとこのコンポーネントで提"
     u"供されているファームウェアを表示するには、[インストール] を押してください。\r\n"},
    {2,
     u"このコンポーネントに対応するファームウェア バージョンがあるシステム上のすべての NIC "
     u"に、このコンポーネントで提供されているものと同じバージョンのファームウェアがインストールされ"
     u"ています。ファームウェアのアップグレードは必要ありません。インストールされているバージョンと"
     u"このコンポーネントで提供されているファームウェアを表示するには、[インストール] "
     u"を押してください。\r\n"},
    {3,
     u"このコンポーネントに対応するファームウェア バージョンがあるシステム上のすべての NIC "
     u"のファームウェアは、このコンポーネントで提供されているバージョンと同じか、それより新しいバー"
     u"ジョンです。システム上の少なくとも 1 つの NIC "
     u"に、このコンポーネントで提供されているものより新しいファームウェアがインストールされています"
     u"。ファームウェアのアップグレードはお勧めしません。インストールされているバージョンとこのコン"
     u"ポーネントで提供されているファームウェアを表示するには、[インストール] "
     u"を押してください。\r\n"},
    {4,
     u"システム上のすべての NIC のインストール済みファームウェアを確認し、検出 XML "
     u"ファイルを作成しています。\r\n"},
    {5, u"XML ファイルを読み込み、ファームウェアを更新しています。\r\n"},
    {6, u"/d オプションの後に XML ファイル名を指定してください。\r\n"},
    {7, u"すべてのファームウェアの検出が完了しました。詳細は XML ファイルを参照してください。\r\n"},
    {9, u"/u オプションの後に XML ファイル名を指定してください。\r\n"},
    {10, u"XML ファイルの読み込み中にエラーが発生しました。\r\n"},
    {11, u"XML ファイルを読み込み、アップグレードが正常に完了しました。\r\n"},
    {12, u"バージョン レポートが正常に完了しました。\r\n"},
    {19,
     u"NXND6ZEBO ドライバ サービスが実行中です。正しく動作させるには、ドライバをバージョン "
     u"4.3.11.407 以降に更新してください。\r\n"},
    {21,
     u"依存関係の確認に成功しました -- ドライバとファームウェアの組み合わせは更新可能です。\r\n"},
    {22,
     u"All EEPROM updates were successful.  A reboot is required to be able to update the flash "
     u"rom. See log for more information.\r\n"},
    {23,
     u"Brisk component executed from an unsupported PKGHOST release.  PKGHOST version 6.0 or later "
     u"is required for proper firmware install.\r\n"},
    {24,
     u"依存関係の確認に失敗しました -- "
     u"ドライバとファームウェアの組み合わせは更新できません。ファームウェア バージョン 4.0.550 "
     u"以前がインストールされているデバイスのファームウェアをアップグレードする前に、ドライバ "
     u"バージョン 4.0.539.13875 をインストールしてください。詳細は nxflash.log "
     u"を参照してください。\r\n"},
    {25,
     u"依存関係の確認に失敗しました -- "
     u"ドライバとファームウェアの組み合わせは更新できません。ファームウェア バージョン 4.0.550 "
     u"以前がインストールされているデバイスのファームウェアをアップグレードする前に、ドライバ "
     u"バージョン 4.3.11.407 をインストールしてください。詳細は nxflash.log "
     u"を参照してください。\r\n"},
    {80,
     u"ハードウェアの検出中にエラーが発生しました。詳細は BcmNicFwUpg.log "
     u"を参照してください。\r\n"},
    {81,
     u"ハードウェアの検出中にエラーが発生しました。詳細は QlNicFwUpg.log を参照してください。\r\n"},
    {82,
     u"ハードウェアの検出中にエラーが発生しました。詳細は zeboromsmith.log "
     u"を参照してください。\r\n"},
    {83,
     u"ハードウェアの検出中にエラーが発生しました。詳細は nxflash.log を参照してください。\r\n"},
    {84,
     u"ハードウェアの検出中にエラーが発生しました。詳細は zeboqlflash.log "
     u"を参照してください。\r\n"},
    {85,
     u"An error occured during discovering hardware. See qlbbfwupg.log for more information.\r\n"},
    {130,
     u"すべてのファームウェアは最新です。更新は行われませんでした。詳細は BcmNicFwUpg.log "
     u"を参照してください。\r\n"},
    {131,
     u"すべてのファームウェアは最新です。更新は行われませんでした。詳細は QlNicFwUpg.log "
     u"を参照してください。\r\n"},
    {132,
     u"すべてのファームウェアは最新です。更新は行われませんでした。詳細は zeboromsmith.log "
     u"を参照してください。\r\n"},
    {133,
     u"すべてのファームウェアは最新です。更新は行われませんでした。詳細は nxflash.log "
     u"を参照してください。\r\n"},
    {134,
     u"すべてのファームウェアは最新です。更新は行われませんでした。詳細は zeboqlflash.log "
     u"を参照してください。\r\n"},
    {135,
     u"All firmware is up to date.  No updates were performed.  See qlbbfwupg.log for more "
     u"information.\r\n"},
    {140,
     u"ファームウェアのインストールまたは更新中にエラーが発生しました。詳細は BcmNicFwUpg.log "
     u"を参照してください。\r\n"},
    {141,
     u"ファームウェアのインストールまたは更新中にエラーが発生しました。詳細は QlNicFwUpg.log "
     u"を参照してください。\r\n"},
    {142,
     u"ファームウェアのインストールまたは更新中にエラーが発生しました。詳細は zeboromsmith.log "
     u"を参照してください。\r\n"},
    {143,
     u"ファームウェアのインストールまたは更新中にエラーが発生しました。詳細は nxflash.log "
     u"を参照してください。\r\n"},
    {144,
     u"ファームウェアのインストールまたは更新中にエラーが発生しました。詳細は zeboqlflash.log "
     u"を参照してください。\r\n"},
    {145,
     u"An error occured during the firmware installation or update process.  See qlbbfwupg.log for "
     u"more information.\r\n"},
    {150,
     u"すべてのファームウェアのインストールが正常に完了しました。詳細は BcmNicFwUpg.log "
     u"を参照してください。\r\n"},
    {151,
     u"すべてのファームウェアのインストールが正常に完了しました。詳細は QlNicFwUpg.log "
     u"を参照してください。\r\n"},
    {152,
     u"すべてのファームウェアのインストールが正常に完了しました。詳細は zeboromsmith.log "
     u"を参照してください。\r\n"},
    {153,
     u"すべてのファームウェアのインストールが正常に完了しました。詳細は nxflash.log "
     u"を参照してください。\r\n"},
    {154,
     u"すべてのファームウェアのインストールが正常に完了しました。詳細は zeboqlflash.log "
     u"を参照してください。\r\n"},
    {155,
     u"All firmware installations were successful.  See qlbbfwupg.log for more information.\r\n"},
    {160,
     u"Zebo Broadcom NX1 "
     u"ドライバが必要ですが、現在インストールされていないか実行されていません。ドライバをインストー"
     u"ルまたはロードしてから、セットアップを再試行してください。\r\n"},
    {161,
     u"Zebo QLogic NX2 マルチファンクション "
     u"ドライバが必要ですが、現在インストールされていないか実行されていません。ドライバをインストー"
     u"ルまたはロードしてから、セットアップを再試行してください。\r\n"},
    {162,
     u"Zebo KD-Series Korvash lnq ドライバ、Zebo Korvash tvn ドライバ、または Zebo Korvash tvt "
     u"ドライバが必要ですが、現在インストールされていないか実行されていません。ドライバをインストー"
     u"ルまたはロードしてから、セットアップを再試行してください。\r\n"},
    {163,
     u"Zebo KD-Series QLogic P3P マルチファンクション "
     u"ドライバが必要ですが、現在インストールされていないか実行されていません。ドライバをインストー"
     u"ルまたはロードしてから、セットアップを再試行してください。\r\n"},
    {164,
     u"Zebo KD-Series QLogic P3P マルチファンクション "
     u"ドライバが必要ですが、現在インストールされていないか実行されていません。ドライバをインストー"
     u"ルまたはロードしてから、セットアップを再試行してください。\r\n"},
    {165,
     u"ZeboE QLogic FastLinQ Driver is required, but is not currently installed and running.  "
     u"Please install or load driver and retry setup.\r\n"},
    {180,
     u"Zebo Broadcom NX1 ドライバ x64 "
     u"Editionが必要ですが、現在インストールされていないか実行されていません。ドライバをインストー"
     u"ルまたはロードしてから、セットアップを再試行してください。\r\n"},
    {181,
     u"Zebo QLogic NX2 マルチファンクション ドライバ x64 "
     u"Editionが必要ですが、現在インストールされていないか実行されていません。ドライバをインストー"
     u"ルまたはロードしてから、セットアップを再試行してください。\r\n"},
    {182,
     u"Zebo Korvash lnq ドライバ - x64 edition、Zebo Korvash tvn ドライバ - x64 edition、Zebo "
     u"Korvash tvt ドライバ - x64 edition、または Zebo Korvash ftya ドライバ - x64 "
     u"editionが必要ですが、現在インストールされていないか実行されていません。ドライバをインストー"
     u"ルまたはロードしてから、セットアップを再試行してください。\r\n"},
    {184,
     u"Zebo KD-Series QLogic P3P マルチファンクション ドライバ x64 "
     u"Editionが必要ですが、現在インストールされていないか実行されていません。ドライバをインストー"
     u"ルまたはロードしてから、セットアップを再試行してください。\r\n"},
    {185,
     u"ZeboE QLogic FastLinQ Driver x64 Edition is required but is not currently installed and "
     u"running.  Please install or load driver and retry setup.\r\n"},
};

constexpr plat::StringTableBlock kBlocks[] = {
    {1033, kEnglish, sizeof kEnglish / sizeof kEnglish[0]},
    {7, kGerman.data(), kGerman.size()},
    {10, kEnglish, sizeof kEnglish / sizeof kEnglish[0]},
    {1040, kEnglish, sizeof kEnglish / sizeof kEnglish[0]},
    {2060, kEnglish, sizeof kEnglish / sizeof kEnglish[0]},
    {1041, kJapanese, sizeof kJapanese / sizeof kJapanese[0]},
};

}  // namespace

const plat::StringTable kParadorStringTable = {kBlocks, sizeof kBlocks / sizeof kBlocks[0]};
