// Start-up of the virtual functions. A virtual function reaches its parent only through the
// mailbox; the operations that need it are not part of this chip code, so the start-up sets the
// function's fixed limits and reports that it cannot serve the function.
#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_osdep.h"

int32_t tenx_init_ops_vf(tenx_hw* hw) {
    TENX_TRACE();
    hw->mac.max_tx_queues = 1;
    hw->mac.max_rx_queues = 1;
    hw->mac.fpga_platform = 1;
    return TENX_NOT_IMPLEMENTED;
}
