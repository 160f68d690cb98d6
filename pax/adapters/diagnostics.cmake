# The families' diagnostics files, which lie beside their adapter modules but belong to the
# diagnostics library (dgn), not to the adapter access core: one list per family, read by
# pax/CMakeLists.txt (which leaves them out of pax_core) and dgn/CMakeLists.txt (which builds
# them). A new test file of a family joins its family's list here.
set(romsmith_family_diag_dir ${PROJECT_SOURCE_DIR}/pax/adapters)
set(romsmith_diag_gqb
  module0/gbm_breaker_diag.cpp module0/gbm_cable_diag.cpp module0/gbm_diag.cpp
  module0/gbm_health_diag.cpp module0/gbm_hooks_diag.cpp module0/gbm_ieee_diag.cpp
  module0/gbm_interrupt_diag.cpp module0/gbm_loopback_diag.cpp module0/gbm_memory_diag.cpp
  module0/gbm_phy_diag.cpp module0/gbm_qav_diag.cpp module0/gbm_rmx_diag.cpp
  module0/gbm_tovin_diag.cpp)
set(romsmith_diag_fqm
  module1/fqm_diag.cpp module1/fqm_ieee_diag.cpp module1/fqm_ipsec_diag.cpp
  module1/fqm_loopback_diag.cpp module1/fqm_tests_diag.cpp)
set(romsmith_diag_tqb
  module2/tqm_diag.cpp module2/tqm_tests_diag.cpp)
set(romsmith_diag_tenx
  module3/tenx_cable_diag.cpp module3/tenx_diag.cpp module3/tenx_fcoe_diag.cpp
  module3/tenx_health_diag.cpp module3/tenx_ieee_diag.cpp module3/tenx_ieee_ports_diag.cpp
  module3/tenx_interrupt_diag.cpp module3/tenx_iov_diag.cpp module3/tenx_loopback_diag.cpp
  module3/tenx_memory_diag.cpp module3/tenx_offload_diag.cpp module3/tenx_queue_diag.cpp
  module3/tenx_steering_diag.cpp)
set(romsmith_diag_wrp
  module4/wrp_diag.cpp module4/wrp_eeprom_diag.cpp module4/wrp_loopback_diag.cpp
  module4/wrp_tests_diag.cpp module4/wrp_txrx_diag.cpp)
set(romsmith_diag_fty
  module5/fty_alarm_diag.cpp module5/fty_cable_diag.cpp module5/fty_diag.cpp
  module5/fty_ieee_diag.cpp module5/fty_interrupt_diag.cpp module5/fty_iov_diag.cpp
  module5/fty_lockstep_diag.cpp module5/fty_loopback_diag.cpp module5/fty_memory_diag.cpp
  module5/fty_offload_diag.cpp module5/fty_pe_diag.cpp module5/fty_queue_diag.cpp)
set(romsmith_diag_swq
  module6/swq_diag.cpp module6/swq_interrupt_diag.cpp module6/swq_loopback_diag.cpp
  module6/swq_tests_diag.cpp)
# The 100 GbE family fills no test slot: it has no diagnostics file.

set(romsmith_family_diag_sources)
foreach(family gqb fqm tqb tenx wrp fty swq)
  foreach(file ${romsmith_diag_${family}})
    list(APPEND romsmith_family_diag_sources ${romsmith_family_diag_dir}/${file})
  endforeach()
endforeach()
