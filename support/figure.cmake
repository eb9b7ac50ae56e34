# The figure of a best tree with the support of its branches (support/figure.h): a library of
# its own that kesp-support links, and its tests. The tests read the SVG with libxml2
# (Debian's libxml2-dev) and draw it with rsvg-convert (librsvg2-bin) where that is installed.
add_library(kesp_figure STATIC
  ${CMAKE_CURRENT_LIST_DIR}/figure.cc
  ${CMAKE_CURRENT_LIST_DIR}/svg_text.cc
)
target_include_directories(kesp_figure PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(kesp_figure PRIVATE -fno-exceptions)

find_package(LibXml2)
if(NOT LibXml2_FOUND)
  message(FATAL_ERROR "the figure's tests need libxml2 (apt-get install libxml2-dev), "
                      "or configure with -DKESP_BUILD_IMPORT=OFF")
endif()
find_package(ZLIB REQUIRED)
find_program(RSVG_CONVERT rsvg-convert)

add_executable(kesp_figure_tests
  ${CMAKE_CURRENT_LIST_DIR}/figure_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/svg_text_test.cc
)
target_link_libraries(kesp_figure_tests PRIVATE kesp_figure LibXml2::LibXml2 ZLIB::ZLIB GTest::gtest
  GTest::gtest_main)
target_compile_definitions(kesp_figure_tests PRIVATE
  KESP_RSVG_CONVERT="$<IF:$<BOOL:${RSVG_CONVERT}>,${RSVG_CONVERT},>")
gtest_discover_tests(kesp_figure_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
