# Python for a Windows x64 cross build: the build machine's 3.12 headers with
# a Windows pyconfig.h, and an import library for python3.dll that holds the
# stable ABI only, so a call outside it fails the link.
find_package(Python 3.12 EXACT REQUIRED COMPONENTS Interpreter)
execute_process(
  COMMAND ${Python_EXECUTABLE} -c "import sysconfig; print(sysconfig.get_paths()['include'])"
  OUTPUT_VARIABLE _py_include OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Python.h includes "pyconfig.h" from its own folder first, so the headers are
# copied and the build machine's pyconfig.h swapped for the Windows one.
set(TOLVANE_PY_INCLUDE ${CMAKE_BINARY_DIR}/python-include)
file(COPY ${_py_include}/ DESTINATION ${TOLVANE_PY_INCLUDE} PATTERN pyconfig.h EXCLUDE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/pyconfig.h ${TOLVANE_PY_INCLUDE}/pyconfig.h COPYONLY)

set(_def ${CMAKE_BINARY_DIR}/python3.def)
set(TOLVANE_PY_IMPLIB ${CMAKE_BINARY_DIR}/libpython3.a)
add_custom_command(
  OUTPUT ${_def}
  COMMAND ${Python_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/stable_abi_def.py ${TOLVANE_PY_INCLUDE} ${_def}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/stable_abi_def.py
  COMMENT "python3.def from the 3.12 stable ABI")
add_custom_command(
  OUTPUT ${TOLVANE_PY_IMPLIB}
  COMMAND ${CMAKE_DLLTOOL} -d ${_def} -D python3.dll -l ${TOLVANE_PY_IMPLIB}
  DEPENDS ${_def}
  COMMENT "import library for python3.dll")
add_custom_target(python3_implib DEPENDS ${TOLVANE_PY_IMPLIB})

function(cross_python_module name)
  add_library(${name} MODULE ${ARGN})
  add_dependencies(${name} python3_implib)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".pyd")
  target_include_directories(${name} SYSTEM PRIVATE ${TOLVANE_PY_INCLUDE})
  target_compile_definitions(${name} PRIVATE Py_LIMITED_API=0x030C0000)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # No libstdc++, libgcc or winpthread DLL beside the module.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -s)
  else()
    # zig's clang links its C++ runtime in already; -static would make an archive.
    target_link_options(${name} PRIVATE -s)
  endif()
  target_link_libraries(${name} PRIVATE ${TOLVANE_PY_IMPLIB})
endfunction()
