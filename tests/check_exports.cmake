# The shared library exports exactly what its public headers declare with
# DYX_EXPORT: plain C names of the families README lists, nothing else (no
# C++ symbol, no helper that slipped past the version script).
#   cmake -DLIB=libdyx.so -DHEADERS="dyx.h;runtime.h" -P check_exports.cmake
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]* _Z[^\n]*" mangled "${out}")
if(mangled)
  message(FATAL_ERROR "C++ symbols exported:\n${mangled}")
endif()

# Every defined dynamic symbol: "address type name".
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${out}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  string(REGEX REPLACE "@.*" "" name "${name}")
  list(APPEND exported ${name})
endforeach()

# What the headers declare for export.
set(declared "")
foreach(header IN LISTS HEADERS)
  file(READ ${header} text)
  string(REGEX MATCHALL "\nDYX_EXPORT[^;(#]*[ *][A-Za-z_][A-Za-z0-9_]*[ \t]*\\(" decls "${text}")
  foreach(decl IN LISTS decls)
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*[ \t]*\\($" name "${decl}")
    string(REGEX REPLACE "[ \t]*\\($" "" name "${name}")
    list(APPEND declared ${name})
  endforeach()
endforeach()

# The families of README's export table.
set(families "^(DYX|Local_DYX|S_|SI_|vor_|dict|lst|cron|tqz_|DSC)"
             "^(dyxlibparse_set_jobconf|LogSetFields)$"
             "^(eventNotify|SendNoteMgrEvt|FileForAllEx|cfgQueryFeature)$"
             "^(getJobIsInformation|getNonSpoolJobIsInfo)$")
set(problems "")
foreach(name IN LISTS exported)
  if(NOT name IN_LIST declared)
    string(APPEND problems "exported but declared in no public header: ${name}\n")
  endif()
  set(known FALSE)
  foreach(family IN LISTS families)
    if(name MATCHES "${family}")
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    string(APPEND problems "exported outside the documented families: ${name}\n")
  endif()
endforeach()
foreach(name IN LISTS declared)
  if(NOT name IN_LIST exported)
    string(APPEND problems "declared DYX_EXPORT but not exported: ${name}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()

list(LENGTH exported n)
string(REGEX MATCHALL "[^\n]* T DYX[^\n]*" dyx "${out}")
list(LENGTH dyx ndyx)
if(ndyx EQUAL 0)
  message(FATAL_ERROR "no DYX export found")
endif()
message(STATUS "${n} exports (${ndyx} DYX), each declared in a public header; no C++ symbol")
