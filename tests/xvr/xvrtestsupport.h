// Test support for the option-ROM helpers: the test adapter (tests/vpd/vpdtestsupport.h) placed
// at the family module a test needs, with its MAC type and device id chosen, registers answered
// from a table, and the 40 GbE family's hardware record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "chipcode/fty/fty_type.h"
#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "tests/vpd/vpdtestsupport.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrsupport.h"

namespace xvrtest {

// Family modules.
constexpr uint32_t kModule1G = 0;
constexpr uint32_t kModule10G = 3;
constexpr uint32_t kModule40G = 5;

// Registers of the opened adapters, answered from this table (others read as failing).
inline std::map<uint32_t, uint32_t>& Registers() {
    static std::map<uint32_t, uint32_t> registers;
    return registers;
}

inline PaxStatus ReadRegister(PaxAdapterHandle, uint32_t offset, uint32_t* value) {
    auto it = Registers().find(offset);
    if (it == Registers().end()) return PAX_INVALID_MAC_REGISTER;
    *value = it->second;
    return PAX_SUCCESS;
}

class XvrFixture : public vpdtest::AdapterFixture {
  protected:
    void TearDown() override {
        RestoreHw();
        Registers().clear();
        AdapterFixture::TearDown();
    }

    // Opens function 0 of `functions` at the module, as MAC type `mac` (0: the family's own).
    PaxStatus OpenAs(uint32_t module, PaxMacType mac = 0, uint32_t functions = 1,
                     const std::string& part = "25640") {
        PaxStatus status = Open(part, module, functions);
        if (status == PAX_SUCCESS) Become(handle(), mac);
        return status;
    }
    static void Become(PaxAdapterHandle handle, PaxMacType mac) {
        if (mac != 0) PaxGetAdapterStructure(handle)->MacType = mac;
    }
    // Registers from the table from now on.
    void UseRegisterTable(PaxAdapterHandle handle) const {
        PaxGetAdapterStructure(handle)->Slots.ReadMacRegister32 = ReadRegister;
    }
    XVR_SUPPORT_CONTEXT Context(PaxAdapterHandle handle = nullptr) const {
        XVR_SUPPORT_CONTEXT context = {};
        EXPECT_EQ(XvrInitSupportContext(handle != nullptr ? handle : this->handle(), &context),
                  XVR_SUPPORT_OK);
        return context;
    }
    // The 40 GbE family's hardware record in place of the family's block (until RestoreHw);
    // registers then come from the table, and EEPROM words straight from the EEPROM's file.
    void UseFtyHw(uint8_t pf, uint16_t apiMajor, uint16_t apiMinor) {
        hw_ = {};
        hw_.pf_id = pf;
        hw_.aq.api_major = apiMajor;
        hw_.aq.api_minor = apiMinor;
        if (saved_ == nullptr) {
            saved_ = adapter()->PrivateData;
            savedSlots_ = adapter()->Slots;
        }
        adapter()->PrivateData = &hw_;
        UseRegisterTable(handle());
        current_ = this;
        adapter()->Slots.ReadEeprom16 = [](PaxAdapterHandle, uint32_t offset, uint16_t* value) {
            *value = current_->Word(offset);
            return PAX_SUCCESS;
        };
        adapter()->Slots.WriteEeprom16 = [](PaxAdapterHandle, uint32_t offset, uint16_t value) {
            current_->SetWord(offset, value);
            return PAX_SUCCESS;
        };
    }
    void RestoreHw() {
        if (saved_ != nullptr) {
            adapter()->PrivateData = saved_;
            adapter()->Slots = savedSlots_;
        }
        saved_ = nullptr;
    }

  private:
    static inline XvrFixture* current_ = nullptr;
    fty_hw hw_ = {};
    void* saved_ = nullptr;
    PaxDispatchSlots savedSlots_ = {};
};

}  // namespace xvrtest
