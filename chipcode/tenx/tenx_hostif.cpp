// Sharing the controller with the other port's driver and the manageability firmware: the
// software semaphore (SMBI, SWESMBI), the software/firmware sync register on top of it, the
// host-interface command channel to the firmware, the driver-version command, the checks for
// manageability firmware and the external thermal sensor.
#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"

namespace {

constexpr uint32_t kSemaphoreTries = 2000;
constexpr uint32_t kSemaphoreIntervalUs = 50;
constexpr uint32_t kSyncTries = 200;
constexpr uint32_t kSyncIntervalMs = 5;
constexpr uint32_t kFwModeMask = 0xE;
constexpr uint32_t kFwModePtMode = 0x4;
constexpr uint32_t kMancRcvTcoEn = 0x20000;
constexpr uint32_t kFactpsMngcg = 0x20000000;
constexpr uint32_t kStatusLanId1 = 0x4;

constexpr uint8_t kDriverVersionCommand = 0xDD;
constexpr uint8_t kDriverVersionLength = 5;
constexpr uint32_t kDriverVersionTries = 4;

constexpr uint16_t kThermalPtr = 0x26;
constexpr uint8_t kThermalSensorAddress = 0xF8;
constexpr uint8_t kThermalTempRegister[4] = {0x00, 0x01, 0x23, 0x2A};
constexpr uint8_t kThermalThreshRegister[4] = {0x20, 0x19, 0x1A, 0x30};

uint32_t Swsm(tenx_hw* hw) {
    return TENX_MVALS(hw, TENX_MVALS_SWSM);
}

// Clears bits m of the generic sync register under the EEPROM semaphore.
void ClearSyncBits(tenx_hw* hw, uint32_t bits) {
    tenx_get_eeprom_semaphore(hw);
    uint32_t gssr = tenx_read_reg(hw, TENX_SWFW_SYNC_GENERIC);
    gssr &= ~bits;
    tenx_write_reg(hw, TENX_SWFW_SYNC_GENERIC, gssr);
    tenx_release_eeprom_semaphore(hw);
}

// Whether the tarke port has the external thermal sensor (port 0 only).
bool HasThermalSensor(tenx_hw* hw) {
    return hw->mac.type == TENX_MAC_TARKE && !(tenx_read_reg(hw, TENX_STATUS) & kStatusLanId1);
}

}  // namespace

// ---- Software semaphore --------------------------------------------------------------------

int32_t tenx_get_eeprom_semaphore(tenx_hw* hw) {
    TENX_TRACE();
    if (hw->mac.skip_semaphores) return TENX_SUCCESS;
    bool taken = false;
    for (uint32_t i = 0; i < kSemaphoreTries; ++i) {
        // A read that finds SMBI clear sets it: the semaphore is ours.
        if (!(tenx_read_reg(hw, Swsm(hw)) & TENX_SWSM_SMBI)) {
            taken = true;
            break;
        }
        tenx_usec_delay(kSemaphoreIntervalUs);
    }
    if (!taken) {
        TENX_DEBUG("%s: Driver can't access the Eeprom - SMBI Semaphore not granted.\n");
        // A driver that died holding SMBI would lock every port out: free it and try once more.
        tenx_release_eeprom_semaphore(hw);
        tenx_usec_delay(kSemaphoreIntervalUs);
        if (!(tenx_read_reg(hw, Swsm(hw)) & TENX_SWSM_SMBI)) taken = true;
    }
    if (!taken) {
        TENX_DEBUG("%s: Software semaphore SMBI between device drivers not granted.\n\n");
        return TENX_ERR_EEPROM;
    }
    for (uint32_t i = 0; i < kSemaphoreTries; ++i) {
        uint32_t swsm = tenx_read_reg(hw, Swsm(hw));
        tenx_write_reg(hw, Swsm(hw), swsm | TENX_SWSM_SWESMBI);
        swsm = tenx_read_reg(hw, Swsm(hw));
        if (swsm & TENX_SWSM_SWESMBI) return TENX_SUCCESS;
        tenx_usec_delay(kSemaphoreIntervalUs);
    }
    TENX_DEBUG("%s: SWESMBI Software EEPROM semaphore not granted.\n\n");
    tenx_release_eeprom_semaphore(hw);
    return TENX_ERR_EEPROM;
}

void tenx_release_eeprom_semaphore(tenx_hw* hw) {
    TENX_TRACE();
    if (hw->mac.skip_semaphores) return;
    uint32_t swsm = tenx_read_reg(hw, Swsm(hw));
    swsm &= ~(TENX_SWSM_SWESMBI | TENX_SWSM_SMBI);
    tenx_write_reg(hw, Swsm(hw), swsm);
    tenx_write_flush(hw);
}

// ---- Software/firmware sync ----------------------------------------------------------------

int32_t tenx_acquire_swfw_sync(tenx_hw* hw, uint32_t mask) {
    TENX_TRACE();
    const uint32_t swmask = mask;
    const uint32_t fwmask = mask << 5;
    uint32_t gssr = 0;
    for (uint32_t i = 0; i < kSyncTries; ++i) {
        if (tenx_get_eeprom_semaphore(hw) != TENX_SUCCESS) return TENX_ERR_SWFW_SYNC;
        gssr = tenx_read_reg(hw, TENX_SWFW_SYNC_GENERIC);
        if (!(gssr & (fwmask | swmask))) {
            tenx_write_reg(hw, TENX_SWFW_SYNC_GENERIC, gssr | swmask);
            tenx_release_eeprom_semaphore(hw);
            return TENX_SUCCESS;
        }
        tenx_release_eeprom_semaphore(hw);
        tenx_msec_delay(kSyncIntervalMs);
    }
    // A software bit still set after a second is a driver that died holding it: free it so that
    // the next acquire can succeed. A firmware bit is the firmware's own; it is never cleared
    // here, since the firmware may still be using the resource.
    if (gssr & swmask) {
        ClearSyncBits(hw, gssr & swmask);
        tenx_msec_delay(kSyncIntervalMs);
    }
    return TENX_ERR_SWFW_SYNC;
}

void tenx_release_swfw_sync(tenx_hw* hw, uint32_t mask) {
    TENX_TRACE();
    ClearSyncBits(hw, mask);
}

// ---- Host interface ------------------------------------------------------------------------

int32_t tenx_host_interface_command(tenx_hw* hw, uint32_t* buffer, uint32_t length,
                                    uint32_t timeout, bool return_data) {
    TENX_TRACE();
    if (length == 0 || length > TENX_HI_MAX_BLOCK_BYTE_LENGTH) {
        TENX_DEBUG("%s: Buffer length failure buffersize=%d.\n", length);
        return TENX_ERR_HOST_INTERFACE_COMMAND;
    }
    int32_t status = tenx_acquire_swfw_semaphore(hw, TENX_GSSR_SW_MNG_SM);
    if (status != TENX_SUCCESS) return status;

    tenx_write_reg(hw, TENX_FWSTS, tenx_read_reg(hw, TENX_FWSTS) | TENX_FWSTS_FWRI);
    uint32_t hicr = tenx_read_reg(hw, TENX_HICR);
    if (!(hicr & TENX_HICR_EN)) {
        TENX_DEBUG("%s: TENX_HOST_EN bit disabled.\n");
        status = TENX_ERR_HOST_INTERFACE_COMMAND;
    } else if (length % 4 != 0) {
        TENX_DEBUG("%s: Buffer length failure, not aligned to dword");
        status = TENX_ERR_INVALID_ARGUMENT;
    } else {
        for (uint32_t i = 0; i < length / 4; ++i)
            tenx_write_reg(hw, TENX_HI_RAM + 4 * i, buffer[i]);
        tenx_write_reg(hw, TENX_HICR, hicr | TENX_HICR_C);
        uint32_t polls = 0;
        for (; polls < timeout; ++polls) {
            if (!(tenx_read_reg(hw, TENX_HICR) & TENX_HICR_C)) break;
            tenx_msec_delay(1);
        }
        if ((timeout != 0 && polls == timeout) || !(tenx_read_reg(hw, TENX_HICR) & TENX_HICR_SV)) {
            TENX_DEBUG("%s: Command has failed with no status valid.\n\n");
            status = TENX_ERR_HOST_INTERFACE_COMMAND;
        } else if (return_data) {
            buffer[0] = tenx_read_reg(hw, TENX_HI_RAM);
            const uint32_t reply = (buffer[0] >> 8) & 0xFF;
            if (reply != 0 && length < reply + 4) {
                TENX_DEBUG("%s: Buffer not large enough for reply message.\n");
                status = TENX_ERR_HOST_INTERFACE_COMMAND;
            } else {
                for (uint32_t i = 1; i <= (reply + 3) / 4; ++i)
                    buffer[i] = tenx_read_reg(hw, TENX_HI_RAM + 4 * i);
            }
        }
    }
    tenx_release_swfw_semaphore(hw, TENX_GSSR_SW_MNG_SM);
    return status;
}

int32_t tenx_get_hi_status(tenx_hw* hw, uint8_t* status) {
    const uint8_t value = static_cast<uint8_t>(tenx_read_reg(hw, TENX_HI_RAM) >> 16);
    if (status != nullptr) *status = value;
    if (value == TENX_HI_STATUS_SUCCESS) return TENX_SUCCESS;
    TENX_DEBUG("%s: Host interface error=%x.\n", value);
    return TENX_ERR_HOST_INTERFACE_COMMAND;
}

uint8_t tenx_calculate_checksum(const uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr) return 0;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + buffer[i]);
    return static_cast<uint8_t>(0 - sum);
}

int32_t tenx_set_fw_drv_ver_generic(tenx_hw* hw, uint8_t maj, uint8_t min, uint8_t build,
                                    uint8_t sub) {
    TENX_TRACE();
    uint8_t command[12] = {kDriverVersionCommand,
                           kDriverVersionLength,
                           0,
                           0,
                           static_cast<uint8_t>(hw->bus.func),
                           sub,
                           build,
                           min,
                           maj,
                           0,
                           0,
                           0};
    command[3] = tenx_calculate_checksum(command, kDriverVersionLength + 4);
    uint32_t buffer[3];
    int32_t status = TENX_ERR_HOST_INTERFACE_COMMAND;
    for (uint32_t i = 0; i < kDriverVersionTries; ++i) {
        std::memcpy(buffer, command, sizeof buffer);
        status =
            tenx_host_interface_command(hw, buffer, sizeof buffer, TENX_HI_COMMAND_TIMEOUT, true);
        if (status != TENX_SUCCESS) continue;
        const uint8_t reply = static_cast<uint8_t>(buffer[0] >> 16);
        return reply == TENX_HI_STATUS_SUCCESS ? TENX_SUCCESS : TENX_ERR_HOST_INTERFACE_COMMAND;
    }
    return status;
}

// ---- Manageability -------------------------------------------------------------------------

bool tenx_mng_present(tenx_hw* hw) {
    if (hw->mac.type == TENX_MAC_TARKA) return false;
    return (tenx_read_reg(hw, TENX_MVALS(hw, TENX_MVALS_FWSM)) & kFwModeMask) == kFwModePtMode;
}

bool tenx_mng_enabled(tenx_hw* hw) {
    if ((tenx_read_reg(hw, TENX_MVALS(hw, TENX_MVALS_FWSM)) & kFwModeMask) != kFwModePtMode)
        return false;
    if (!(tenx_read_reg(hw, TENX_MANC) & kMancRcvTcoEn)) return false;
    if (hw->mac.type > TENX_MAC_YIMDA) return true;
    return !(tenx_read_reg(hw, TENX_MVALS(hw, TENX_MVALS_FACTPS)) & kFactpsMngcg);
}

// ---- Thermal sensor ------------------------------------------------------------------------

int32_t tenx_get_thermal_sensor_data_generic(tenx_hw* hw) {
    TENX_TRACE();
    if (!HasThermalSensor(hw)) return TENX_NOT_IMPLEMENTED;
    uint16_t pointer = 0;
    int32_t status = hw->eeprom.ops.read(hw, kThermalPtr, &pointer);
    if (status != TENX_SUCCESS) return status;
    if (pointer == 0 || pointer == 0xFFFF) return TENX_NOT_IMPLEMENTED;
    uint16_t config = 0;
    status = hw->eeprom.ops.read(hw, pointer, &config);
    if (status != TENX_SUCCESS) return status;
    if ((config >> 3) & 0x7) return TENX_NOT_IMPLEMENTED;
    uint32_t sensors = config & 0x7;
    if (sensors > TENX_MAX_SENSORS) sensors = TENX_MAX_SENSORS;
    for (uint32_t i = 0; i < sensors; ++i) {
        uint16_t word = 0;
        status = hw->eeprom.ops.read(hw, static_cast<uint16_t>(pointer + 1 + i), &word);
        if (status != TENX_SUCCESS) break;
        const uint8_t location = static_cast<uint8_t>((word >> 10) & 0xF);
        const uint8_t index = static_cast<uint8_t>((word >> 8) & 0x3);
        if (location == 0) continue;
        status = tenx_read_i2c_byte(hw, kThermalTempRegister[index], kThermalSensorAddress,
                                    &hw->mac.thermal_sensor_data[i].temp);
        if (status != TENX_SUCCESS) break;
    }
    return status;
}

int32_t tenx_init_thermal_sensor_thresh_generic(tenx_hw* hw) {
    TENX_TRACE();
    std::memset(hw->mac.thermal_sensor_data, 0, sizeof hw->mac.thermal_sensor_data);
    if (!HasThermalSensor(hw)) return TENX_NOT_IMPLEMENTED;
    uint16_t pointer = 0;
    if (hw->eeprom.ops.read(hw, kThermalPtr, &pointer) != TENX_SUCCESS) {
        TENX_DEBUG("%s: eeprom read at offset %d failed\n", kThermalPtr);
        return TENX_NOT_IMPLEMENTED;
    }
    if (pointer == 0 || pointer == 0xFFFF) return TENX_NOT_IMPLEMENTED;
    uint16_t config = 0;
    if (hw->eeprom.ops.read(hw, pointer, &config) != TENX_SUCCESS) {
        TENX_DEBUG("%s: eeprom read at offset %d failed\n", pointer);
        return TENX_NOT_IMPLEMENTED;
    }
    if ((config >> 3) & 0x7) return TENX_NOT_IMPLEMENTED;
    const uint8_t delta = static_cast<uint8_t>((config >> 6) & 0x1F);
    const uint32_t sensors = config & 0x7;
    int32_t status = TENX_SUCCESS;
    for (uint32_t i = 0; i < sensors; ++i) {
        const uint16_t offset = static_cast<uint16_t>(pointer + 1 + i);
        uint16_t word = 0;
        status = hw->eeprom.ops.read(hw, offset, &word);
        if (status != TENX_SUCCESS) {
            TENX_DEBUG("%s: eeprom read at offset %d failed\n", offset);
            continue;
        }
        const uint8_t location = static_cast<uint8_t>((word >> 10) & 0xF);
        const uint8_t index = static_cast<uint8_t>((word >> 8) & 0x3);
        const uint8_t threshold = static_cast<uint8_t>(word & 0xFF);
        status = tenx_write_i2c_byte(hw, kThermalThreshRegister[index], kThermalSensorAddress,
                                     threshold);
        if (i < TENX_MAX_SENSORS && location != 0) {
            tenx_thermal_diode_data& entry = hw->mac.thermal_sensor_data[i];
            entry.location = location;
            entry.caution_thresh = threshold;
            entry.max_op_thresh = static_cast<uint8_t>(threshold - delta);
        }
    }
    return status;
}
