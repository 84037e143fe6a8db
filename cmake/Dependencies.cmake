# Every outside library. The packages that hold them are listed in tools/packages.txt.

find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(curl REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(freeipmi REQUIRED IMPORTED_TARGET libfreeipmi)
pkg_check_modules(mariadb REQUIRED IMPORTED_TARGET libmariadb)
pkg_check_modules(rabbitmq REQUIRED IMPORTED_TARGET librabbitmq)
pkg_check_modules(pugixml REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(re2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(snmp REQUIRED IMPORTED_TARGET netsnmp)
pkg_check_modules(sqlite REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ssh REQUIRED IMPORTED_TARGET libssh)
pkg_check_modules(yaml REQUIRED IMPORTED_TARGET yaml-cpp)

# FreeIPMI is loaded when it is first used, by the name that the loader knows it by.
execute_process(COMMAND objdump -p ${freeipmi_LINK_LIBRARIES} OUTPUT_VARIABLE freeipmi_headers
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "SONAME +([^\n]+)" freeipmi_soname "${freeipmi_headers}")
set(FREEIPMI_SONAME ${CMAKE_MATCH_1})
