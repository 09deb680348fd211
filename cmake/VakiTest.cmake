# vaki_add_test: the one way a ctest entry is made. Every entry says what it
# needs through its labels, so that a run can choose a tier (ctest -L unit)
# and the entries that share the machine's readers queue:
#
#   unit     no device, no daemon, no package: runs anywhere in seconds
#   p11      SoftHSM2 tokens, mostly through the PKCS#11 forwarding shim
#   vpcd     puts cards into the machine's vpcd readers
#   opensc   OpenSC's module on the virtual CNS card (in a vpcd reader, so it
#            is a vpcd entry as well)
#   gui      widgets, drawn offscreen
#   package  the installed tree
#   net      Debian's network servers (proxies, LDAP) that the entry starts
#            itself on loopback ports
#
# vaki_add_test(<name> LABELS <label>...
#               CLASS <run function> <source> <fixture> | PROGRAM <target> |
#               COMMAND <command> [<arg>...]
#               [SHIM] [ARGS <arg>...] [ENVIRONMENT <var=value>...] [TIMEOUT <seconds>])
#
# CLASS builds the program of one QtTest class, named after <source>: the main
# of tests/support/classmain.cpp calls <run function>. <fixture>, the static
# library of the folder, gives vakiTestMain(), the setup the folder's classes
# share, and whatever else the program's libraries ask of a test
# (vakiDataDir()); it is linked whole, as the program's own objects would be.
# PROGRAM runs a target the caller made; COMMAND anything else (a script).
# SHIM puts the shim's folder on LD_LIBRARY_PATH, where the entry finds it by
# its module name; not implied by p11, since some entries check what happens
# when the module cannot be found.
include_guard(GLOBAL)

set(VAKI_TEST_LABELS unit p11 vpcd opensc gui package net)
# The vpcd readers belong to the whole machine: an entry that puts cards into
# them takes the RESOURCE_LOCK "vpcd" within one ctest run and holds a file
# lock for its whole run, so that test runs of other build trees wait too.
set(VAKI_VPCD_LOCK /tmp/vaki-vpcd.lock)

function(vaki_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHIM" "PROGRAM;TIMEOUT"
                        "LABELS;CLASS;COMMAND;ARGS;ENVIRONMENT")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vaki_add_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_LABELS)
    message(FATAL_ERROR "vaki_add_test(${name}): no LABELS")
  endif()
  foreach(label IN LISTS arg_LABELS)
    if(NOT label IN_LIST VAKI_TEST_LABELS)
      message(FATAL_ERROR "vaki_add_test(${name}): unknown label ${label}")
    endif()
  endforeach()
  set(labels ${arg_LABELS})
  if("opensc" IN_LIST labels AND NOT "vpcd" IN_LIST labels)
    list(APPEND labels vpcd)
  endif()
  # The quick tier must stay runnable without the machine's set-up.
  if("unit" IN_LIST labels)
    foreach(needs p11 vpcd opensc package net)
      if(needs IN_LIST labels)
        message(FATAL_ERROR "vaki_add_test(${name}): a unit entry cannot need ${needs}")
      endif()
    endforeach()
  endif()

  set(program "")
  if(arg_CLASS)
    list(LENGTH arg_CLASS count)
    if(NOT count EQUAL 3)
      message(FATAL_ERROR "vaki_add_test(${name}): CLASS <run function> <source> <fixture>")
    endif()
    list(GET arg_CLASS 0 run)
    list(GET arg_CLASS 1 source)
    list(GET arg_CLASS 2 fixture)
    get_filename_component(program ${source} NAME_WE)
    add_executable(${program} ${PROJECT_SOURCE_DIR}/tests/support/classmain.cpp ${source})
    target_compile_definitions(${program} PRIVATE VAKI_TEST_CLASS=${run})
    target_link_libraries(${program} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${fixture}>")
    set(command $<TARGET_FILE:${program}>)
  elseif(arg_PROGRAM)
    set(program ${arg_PROGRAM})
    set(command $<TARGET_FILE:${program}>)
  elseif(arg_COMMAND)
    set(command ${arg_COMMAND})
  else()
    message(FATAL_ERROR "vaki_add_test(${name}): CLASS, PROGRAM or COMMAND")
  endif()

  if("vpcd" IN_LIST labels)
    add_test(NAME ${name} COMMAND flock ${VAKI_VPCD_LOCK} ${command} ${arg_ARGS})
  else()
    add_test(NAME ${name} COMMAND ${command} ${arg_ARGS})
  endif()

  # A crashing QtTest would otherwise try to attach gdb and hang.
  set(environment QT_QPA_PLATFORM=offscreen QTEST_DISABLE_STACK_DUMP=1)
  if(arg_SHIM)
    list(APPEND environment "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:p11shim>")
  endif()
  list(APPEND environment ${arg_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}")
  if(arg_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
  endif()
  if("vpcd" IN_LIST labels)
    # The vpcd entries run one after another whatever -j says: started first,
    # their queue overlaps the rest of the run instead of trailing it.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK vpcd COST 1000)
  endif()

  # What `cmake --build --target vaki_<label>_tests` builds (scripts/test.sh --quick).
  if(program)
    foreach(label IN LISTS labels)
      set_property(GLOBAL APPEND PROPERTY VAKI_TEST_PROGRAMS_${label} ${program})
    endforeach()
  endif()
endfunction()

# One build target per label, made once every entry is known: the programs
# of the entries that carry it.
function(vaki_add_label_targets)
  foreach(label IN LISTS VAKI_TEST_LABELS)
    get_property(programs GLOBAL PROPERTY VAKI_TEST_PROGRAMS_${label})
    add_custom_target(vaki_${label}_tests)
    if(programs)
      add_dependencies(vaki_${label}_tests ${programs})
    endif()
  endforeach()
endfunction()
