# The Debian package, built by `cpack` in the build folder (`./dev package`):
# the program, its manual page and completion as `cmake --install` installs
# them, and under /usr/share/doc/log-analyser the files Debian asks for, which
# only the package installs (the install component "debian").

set(LA_PACKAGE_MAINTAINER "Log analyser maintainers <maintainers@example.invalid>"
    CACHE STRING "The Maintainer of the Debian package: \"Name <address>\"")

set(la_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/log-analyser)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in
               ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian @ONLY)
la_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian
        ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md
              ${CMAKE_CURRENT_LIST_DIR}/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${la_doc_dir} COMPONENT debian EXCLUDE_FROM_ALL)
# The picture the README shows and the JSON document's keys, where its links
# find them.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/doc/html-page.png
              ${CMAKE_CURRENT_SOURCE_DIR}/doc/json.md
        DESTINATION ${la_doc_dir}/doc COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME log-analyser COMPONENT debian EXCLUDE_FROM_ALL)

# What the package holds, built without the tests: `./dev package` builds
# this target, then runs cpack.
add_custom_target(la_package_files)
add_dependencies(la_package_files log-analyser la_gzip_log-analyser.1.gz
                 la_gzip_changelog.Debian.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME log-analyser)
set(CPACK_PACKAGE_VERSION ${LA_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Both the files every install has and those of the package alone.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${CMAKE_CURRENT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console analyser of web access logs for site owners")
# The paragraph after that summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "log-analyser reads web access logs: one log, or the rotated logs of a
site as one set, oldest first; plain or compressed with gzip or zstd; in the
common or combined log format or as other web servers write them (Apache's
vhost_combined, through syslog, W3C extended of IIS and CloudFront, Caddy's
JSON, nginx with an ISO 8601 time) and as cloud services and proxies write
them (AWS ALB, ELB and S3, Google Cloud Storage, Squid), or in the layout of
an nginx or Apache format string. At its prompt it lists the visits of the
visitors whose address or host name matches what is typed, or the visitors
of an item; writes a report
of the visitors sorted by pages viewed with a chart of visitors per day of
the month; and writes a copy of the log without the lines of web crawlers.
It can also run a script of commands from standard input, or write the
report as one self-contained HTML page with charts (--html).")
include(CPack)
