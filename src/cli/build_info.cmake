# Writes the version banner's header at build time, from the source only: the
# commit checked out and its time (SOURCE_DATE_EPOCH wins when set), so an
# unchanged tree gives the same header and nothing is rebuilt, while a new
# commit is seen without configuring again. An unchanged header is left
# untouched (configure_file would make and remove a temporary beside it).
# In: SOURCE_DIR, TEMPLATE, OUTPUT, PROJECT_VERSION, ORVANE_CLI_UPDATE_URL,
#     ORVANE_CLI_UPDATE_TRAIN, FALLBACK_TIME (the configure time, for a tree
#     outside git).
execute_process(
  COMMAND git log -1 --format=%H%n%ct HEAD
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE head
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE result
  ERROR_QUIET)
set(ORVANE_BUILD_COMMIT "unknown")
set(commit_time "")
if(result EQUAL 0 AND head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
  string(SUBSTRING "${CMAKE_MATCH_1}" 0 12 ORVANE_BUILD_COMMIT)
  set(commit_time "${CMAKE_MATCH_2}")
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself; set it to the commit time
# only where the caller gave none.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  string(TIMESTAMP ORVANE_BUILD_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)
elseif(NOT commit_time STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  string(TIMESTAMP ORVANE_BUILD_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)
else()
  set(ORVANE_BUILD_TIME "${FALLBACK_TIME}")
endif()
file(READ ${TEMPLATE} template)
string(CONFIGURE "${template}" header @ONLY)
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL header)
  file(WRITE ${OUTPUT} "${header}")
endif()
