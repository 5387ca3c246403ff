# Included from configuration/CMakeLists.txt after vora_configuration exists: compiles the
# permission catalog and the main window's capability (the JSON files beside this one) into it.
set(_permissions_dir ${CMAKE_CURRENT_LIST_DIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${_permissions_dir}/catalog.json ${_permissions_dir}/main-window.json
             ${_permissions_dir}/embedded_data.cpp.in)
file(READ ${_permissions_dir}/catalog.json VORA_CATALOG_JSON)
file(READ ${_permissions_dir}/main-window.json VORA_MAIN_WINDOW_JSON)
configure_file(${_permissions_dir}/embedded_data.cpp.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/permissions_embedded_data.cpp @ONLY)
target_sources(vora_configuration PRIVATE
               ${CMAKE_CURRENT_BINARY_DIR}/generated/permissions_embedded_data.cpp)
