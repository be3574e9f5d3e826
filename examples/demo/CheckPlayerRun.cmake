# Runs the player offscreen on a bundle, in a fresh home, and checks how the run
# ends: exit status 0, a screenshot, the expected log line and not the rejected one.
#
#   cmake -DPLAYER=... -DBUNDLE=... -DWORK=... -DEXPECT=... [-DREJECT=...] [-DOPEN=section] [-DARGS=...] [-DLOG_LEVEL=...] [-DSTATUS=...] -P CheckPlayerRun.cmake
#
# STATUS is the exit status a refused run must end with; such a run writes no
# screenshot.
# OPEN names a section that a launch push message opens; ARGS are further
# player options (a list). The run logs from debug up, so that any line can be
# expected; LOG_LEVEL names another level, or "default" for the player's own.
#
# A home left by an earlier run would make each run depend on the one before.

foreach(required PLAYER BUNDLE WORK EXPECT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}" "${BUNDLE}")
set(screenshot "${WORK}/screenshot.png")
set(extra)
if(DEFINED OPEN)
  file(WRITE "${WORK}/push.json" "{\"aps\": {\"alert\": \"Open\"}, \"wzrk_dl\": \"clevertap://open/${OPEN}\"}")
  set(extra --push "${WORK}/push.json")
endif()
if(DEFINED ARGS)
  list(APPEND extra ${ARGS})
endif()

if(NOT DEFINED LOG_LEVEL)
  set(ENV{PLAYER_LOG_LEVEL} debug)
elseif(LOG_LEVEL STREQUAL "default")
  unset(ENV{PLAYER_LOG_LEVEL})
else()
  set(ENV{PLAYER_LOG_LEVEL} "${LOG_LEVEL}")
endif()

execute_process(
  COMMAND "${PLAYER}" --bundle "${BUNDLE}" --home "${WORK}/home" --offscreen --screenshot "${screenshot}" ${extra}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 60)
message("${output}")

if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "The player ended with: ${status}")
endif()
string(FIND "${output}" "${EXPECT}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "The log lacks: ${EXPECT}")
endif()
if(DEFINED REJECT)
  string(FIND "${output}" "${REJECT}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "The log shows: ${REJECT}")
  endif()
endif()
if(STATUS STREQUAL "0" AND NOT EXISTS "${screenshot}")
  message(FATAL_ERROR "No screenshot was written")
endif()
if(NOT STATUS STREQUAL "0" AND EXISTS "${screenshot}")
  message(FATAL_ERROR "A refused run wrote a screenshot")
endif()
