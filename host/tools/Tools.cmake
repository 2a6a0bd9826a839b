# The tools for the people who draw the logos, included from host/CMakeLists.txt
# so that the binaries stay in build/host/host. logo-check judges a logo with
# LogoBitmapLib's ValidateBmp and the driver's catalogue, and needs no
# firmware; logo-preview and logo-sheet run the driver's GetImage in the fake
# firmware (DriverBench). Neither links a test framework.
set(TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TOOL_WARNINGS -Wall -Wextra -Werror)

find_package(PNG REQUIRED)
find_path(STB_INCLUDE_DIR stb_truetype.h PATH_SUFFIXES stb REQUIRED)
find_library(STB_LIBRARY stb REQUIRED)

add_library(logo_tools STATIC ${TOOLS_DIR}/LogoTools.cpp)
target_include_directories(logo_tools PUBLIC ${TOOLS_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(logo_tools PUBLIC oembadging_driver host_globals)
target_compile_options(logo_tools PRIVATE ${TOOL_WARNINGS})

add_library(driver_bench STATIC ${TOOLS_DIR}/DriverBench.cpp)
target_link_libraries(driver_bench PUBLIC logo_tools fake_firmware)
target_compile_options(driver_bench PRIVATE ${TOOL_WARNINGS})

add_executable(logo-check ${TOOLS_DIR}/logo-check.cpp)
target_link_libraries(logo-check PRIVATE logo_tools)
add_executable(logo-preview ${TOOLS_DIR}/logo-preview.cpp)
target_link_libraries(logo-preview PRIVATE driver_bench)
add_executable(logo-sheet ${TOOLS_DIR}/logo-sheet.cpp ${TOOLS_DIR}/SheetDrawing.cpp)
target_include_directories(logo-sheet SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(logo-sheet PRIVATE driver_bench PNG::PNG ${STB_LIBRARY})
# logo-pack decodes integrators' pictures with gdk-pixbuf (PNG, JPEG, and
# BMP of every depth and compression, RLE included, which stb_image lacks;
# stb_image only for a 32-bit BMP's alpha in the fourth byte, which
# gdk-pixbuf drops) and packs them with the in-process volume writer to say
# what they take.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
add_library(logo_pack STATIC ${TOOLS_DIR}/LogoPack.cpp)
target_include_directories(logo_pack SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(logo_pack PUBLIC logo_tools fake_firmware PkgConfig::GDK_PIXBUF ${STB_LIBRARY})
target_compile_options(logo_pack PRIVATE ${TOOL_WARNINGS})
add_executable(logo-pack ${TOOLS_DIR}/logo-pack.cpp)
target_link_libraries(logo-pack PRIVATE logo_pack)
target_compile_definitions(logo-pack PRIVATE "LOGO_PACK_LZMA_COMPRESS=\"${BASETOOLS_BIN}/LzmaCompress\"")
foreach(tool logo-check logo-preview logo-sheet logo-pack)
  target_compile_options(${tool} PRIVATE ${TOOL_WARNINGS})
endforeach()

# The library's own tests: the verdict against the real GetImage, the
# messages, the warnings.
add_executable(tool_tests ${TOOLS_DIR}/LogoToolsTest.cpp ${TOOLS_DIR}/LogoPackTest.cpp)
target_link_libraries(tool_tests PRIVATE fake_contract_gtest driver_bench logo_pack GTest::gtest_main Threads::Threads)
gtest_discover_tests(tool_tests DISCOVERY_TIMEOUT 60)

# The tool runs. Our sample logos and a copy of them that a careless export
# spoilt are built once per test run as fixtures.
set(PREVIEW_LOGO ${EDK2_PATH}/MdeModulePkg/Logo/Logo.bmp)
set(TOOL_RUNS ${CMAKE_CURRENT_BINARY_DIR}/tool-runs)
set(SAMPLE_LOGOS ${TOOL_RUNS}/samples)
set(BAD_LOGOS ${TOOL_RUNS}/bad)

add_test(NAME logo-tools.samples
  COMMAND sh -c "rm -rf \"$2\" && /usr/bin/python3 \"$1\" \"$2\""
          sh ${CMAKE_SOURCE_DIR}/scripts/make-logos.py ${SAMPLE_LOGOS})
set_tests_properties(logo-tools.samples PROPERTIES FIXTURES_SETUP logo-samples)
add_test(NAME logo-tools.bad-copy
  COMMAND sh ${TOOLS_DIR}/make-bad-logos.sh ${SAMPLE_LOGOS} ${BAD_LOGOS})
set_tests_properties(logo-tools.bad-copy PROPERTIES
  FIXTURES_REQUIRED logo-samples FIXTURES_SETUP bad-logos)

# logo-check accepts the samples (--quiet: without a line per accepted logo);
# it refuses the spoilt copy naming each cause.
add_test(NAME logo-check.accepts-samples
  COMMAND sh -c "\"$1\" \"$2\"; echo \"exit $?\"; \"$1\" --quiet \"$2\" | grep -c 'accepted ('"
          sh $<TARGET_FILE:logo-check> ${SAMPLE_LOGOS})
set_tests_properties(logo-check.accepts-samples PROPERTIES FIXTURES_REQUIRED logo-samples
  PASS_REGULAR_EXPRESSION "logo-check: all 16 logos in [^\n]* accepted[^\n]*\nlogo-check: note: a BrandNum other than 1 to 4 shows entry 0, brand 1's 4:3 logo[^\n]*\nexit 0\n0\n$"
  FAIL_REGULAR_EXPRESSION "error:")
add_test(NAME logo-check.refuses-spoilt-copy
  COMMAND sh -c "\"$1\" \"$2\"; echo \"exit $?\"" sh $<TARGET_FILE:logo-check> ${BAD_LOGOS})
set_tests_properties(logo-check.refuses-spoilt-copy PROPERTIES FIXTURES_REQUIRED bad-logos
  PASS_REGULAR_EXPRESSION "Logo1_16x9.bmp: error: 32-bit[^\n]*save as 24-bit[^\n]*\n.*Logo2_4x3.bmp: error: 8-bit, run-length encoded: re-export uncompressed[^\n]*\n.*Logo3_16x9.bmp: error: top-down[^\n]*\n.*Logo4_21x9.bmp: error: missing[^\n]*\n.*logo-check: 4 of 16 logos [^\n]* refused[^\n]*\nexit 1\n$")
add_test(NAME logo-check.usage
  COMMAND sh -c "\"$1\"; echo \"exit $?\"; \"$1\" \"$2\" --screens 1920; echo \"exit $?\"" sh $<TARGET_FILE:logo-check> ${SAMPLE_LOGOS})
set_tests_properties(logo-check.usage PROPERTIES FIXTURES_REQUIRED logo-samples
  PASS_REGULAR_EXPRESSION "^logo-check: no logo folder given\nusage: logo-check[^\n]*\nexit 2\nlogo-check: --screens takes[^\n]*\nusage: [^\n]*\nexit 2\n$")

# logo-preview on EDK II's own logo: fitted on a 16:10 screen; refused, with
# the reason and exit status 1, without graphics output.
add_test(NAME logo-preview.fits-edk2-logo
  COMMAND sh -c "\"$1\" --logo \"$2\" --screen 1280x800 -o \"$3\"; echo \"exit $?\"; head -c 2 \"$3\"; echo; wc -c < \"$3\""
          sh $<TARGET_FILE:logo-preview> ${PREVIEW_LOGO} ${CMAKE_CURRENT_BINARY_DIR}/preview-1280x800.bmp)
set_tests_properties(logo-preview.fits-edk2-logo PROPERTIES
  PASS_REGULAR_EXPRESSION "^entry 2 \\(brand 1, 16:10\\): EFI_SUCCESS, 491574 bytes delivered, fitted 512x320\nexit 0\nBM\n491574\n$")
add_test(NAME logo-preview.refuses-without-screen
  COMMAND sh -c "\"$1\" --logo \"$2\" --screen none; echo \"exit $?\""
          sh $<TARGET_FILE:logo-preview> ${PREVIEW_LOGO})
set_tests_properties(logo-preview.refuses-without-screen PROPERTIES
  PASS_REGULAR_EXPRESSION "EFI_NOT_FOUND: no graphics output.*\nexit 1\n")

# logo-preview --logos: the firmware's own choice among the sixteen. Brand 2
# on a 1024x768 screen (measured 850x750, 4:3) gets Logo2_4x3, an 8-bit
# 720x540 logo, fitted to 340x300; the spoilt copy's RLE logo is refused.
add_test(NAME logo-preview.folder-choice
  COMMAND sh -c "\"$1\" --logos \"$2\" --screen 1024x768 --brand 2; echo \"exit $?\"; \"$1\" --logos \"$2\" --screen 2560x1080; echo \"exit $?\""
          sh $<TARGET_FILE:logo-preview> ${SAMPLE_LOGOS})
set_tests_properties(logo-preview.folder-choice PROPERTIES FIXTURES_REQUIRED logo-samples
  PASS_REGULAR_EXPRESSION "^entry 4 \\(brand 2, 4:3, Logo2_4x3.bmp\\): EFI_SUCCESS, 306054 bytes delivered, fitted 340x300\nexit 0\nentry 3 \\(brand 1, 21:9, Logo1_21x9.bmp\\): EFI_SUCCESS, [0-9]+ bytes delivered, fitted 1024x432\nexit 0\n$")
# A BrandNum with no logos of its own: entry 0, brand 1's 4:3 logo, fitted
# to a 16:9 screen's shape, and a note that says so.
add_test(NAME logo-preview.brand-out-of-range
  COMMAND sh -c "\"$1\" --logos \"$2\" --screen 1920x1080 --brand 7; echo \"exit $?\""
          sh $<TARGET_FILE:logo-preview> ${SAMPLE_LOGOS})
set_tests_properties(logo-preview.brand-out-of-range PROPERTIES FIXTURES_REQUIRED logo-samples
  PASS_REGULAR_EXPRESSION "^note: BrandNum 7: a BrandNum other than 1 to 4 shows entry 0, brand 1's 4:3 logo \\(Logo1_4x3\\)[^\n]*stretched sideways on 16:9[^\n]*\nentry 0 \\(brand 1, 4:3, Logo1_4x3.bmp\\): EFI_SUCCESS, [0-9]+ bytes delivered, fitted 768x432\nexit 0\n$")
add_test(NAME logo-preview.folder-refusal
  COMMAND sh -c "rm -rf \"$3\" && cp -r \"$2\" \"$3\" && cp \"$4/Logo4_21x9.bmp\" \"$3/\" && \"$1\" --logos \"$3\" --screen 1024x768 --brand 2; echo \"exit $?\""
          sh $<TARGET_FILE:logo-preview> ${BAD_LOGOS} ${TOOL_RUNS}/bad-complete ${SAMPLE_LOGOS})
set_tests_properties(logo-preview.folder-refusal PROPERTIES FIXTURES_REQUIRED "bad-logos;logo-samples"
  PASS_REGULAR_EXPRESSION "^entry 4 \\(brand 2, 4:3, Logo2_4x3.bmp\\): EFI_NOT_FOUND: 8-bit, run-length encoded[^\n]*\nexit 1\n$")

# logo-sheet on two screens: a PNG of the layout's size whose cells show each
# brand's own colour at the centre of each screen.
add_test(NAME logo-sheet.samples
  COMMAND sh ${TOOLS_DIR}/check-sheet.sh $<TARGET_FILE:logo-sheet> ${SAMPLE_LOGOS} ${TOOL_RUNS}/sheet.png)
set_tests_properties(logo-sheet.samples PROPERTIES FIXTURES_REQUIRED logo-samples
  PASS_REGULAR_EXPRESSION "logo-sheet: [^\n]*sheet.png, 754x1104: 4 brands on 2 screens, 0 refused\nexit 0\nsheet 754x1104 RGB, every cell shows its brand\n$")

# Every tool answers --help with its usage on stdout and exit status 0.
foreach(tool logo-check logo-preview logo-sheet logo-pack)
  add_test(NAME ${tool}.help
    COMMAND sh -c "\"$1\" --help; echo \"exit $?\"" sh $<TARGET_FILE:${tool}>)
  set_tests_properties(${tool}.help PROPERTIES
    PASS_REGULAR_EXPRESSION "^usage: ${tool} [^\n]*\n\n.*\nexit 0\n$")
endforeach()

# logo-check given a file says so; in a folder whose logos are misnamed
# (by case, by the shape's separator) each missing one names the file meant
# for it, and a PNG in place of a BMP points to logo-pack.
add_test(NAME logo-check.misnamed
  COMMAND sh -c "\"$1\" \"$2/Logo1_4x3.bmp\"; echo \"exit $?\"; rm -rf \"$3\" && cp -r \"$2\" \"$3\" && cd \"$3\" && mv Logo4_21x9.bmp logo4_21x9.bmp && mv Logo2_4x3.bmp Logo2_4_3.bmp && mv Logo3_16x9.bmp Logo3_16x9.png && cp Logo1_4x3.bmp Logo5_4x3.bmp && \"$1\" --quiet .; echo \"exit $?\""
          sh $<TARGET_FILE:logo-check> ${SAMPLE_LOGOS} ${TOOL_RUNS}/misnamed)
set_tests_properties(logo-check.misnamed PROPERTIES FIXTURES_REQUIRED logo-samples
  PASS_REGULAR_EXPRESSION "^logo-check: [^\n]*Logo1_4x3.bmp is a file, not a folder[^\n]*\nusage: [^\n]*\nexit 2\n./Logo5_4x3.bmp: warning: brand 5: the brands are 1 to 4[^\n]*\n./Logo2_4x3.bmp: error: missing[^\n]*; Logo2_4_3.bmp looks meant for it: did you mean Logo2_4x3.bmp\\?\n./Logo3_16x9.bmp: error: missing[^\n]*; Logo3_16x9.png is not a BMP: logo-pack makes the BMP from it\n./Logo4_21x9.bmp: error: missing[^\n]*; logo4_21x9.bmp differs in case: the platform build looks for Logo4_21x9.bmp exactly\nlogo-check: 3 of 16 logos[^\n]*\nexit 1\n$")

# logo-pack on artwork as integrators hand it over (photographs as PNG,
# JPEG and 24-bit BMP, flat art as PNG with alpha and as ImageMagick's RLE
# and 4-bit BMP3, names in mixed case): sixteen logos, 8-bit where the art
# is flat, that logo-check accepts, and the total against the room.
set(ART ${TOOL_RUNS}/art)
add_test(NAME logo-pack.art
  COMMAND sh -c "rm -rf \"$2\" && /usr/bin/python3 \"$1\" \"$2\""
          sh ${CMAKE_SOURCE_DIR}/scripts/make-integrator-art.py ${ART})
set_tests_properties(logo-pack.art PROPERTIES FIXTURES_SETUP integrator-art)
add_test(NAME logo-pack.packs-integrator-art
  COMMAND sh -c "rm -rf \"$3\"; \"$1\" \"$2\" \"$3\" --quiet; echo \"exit $?\"; \"$4\" --quiet \"$3\"; echo \"exit $?\""
          sh $<TARGET_FILE:logo-pack> ${ART} ${TOOL_RUNS}/packed $<TARGET_FILE:logo-check>)
set_tests_properties(logo-pack.packs-integrator-art PROPERTIES FIXTURES_REQUIRED integrator-art
  PASS_REGULAR_EXPRESSION "^logo-pack: 16 logos written to [^\n]*packed, 1[0-9],[0-9,]+ bytes; stored LZMA-compressed, the logo volume takes 1,[0-9,]+ bytes of the 1,835,008 the platform has for it \\([0-9]+%\\)\nlogo-pack: note: [^\n]*\nexit 0\nlogo-check: all 16 logos in [^\n]* accepted\nexit 0\n$")
add_test(NAME logo-pack.lists-integrator-art
  COMMAND sh -c "\"$1\" \"$2\" \"$3\" --compression NONE" sh $<TARGET_FILE:logo-pack> ${ART} ${TOOL_RUNS}/listed)
set_tests_properties(logo-pack.lists-integrator-art PROPERTIES FIXTURES_REQUIRED integrator-art
  PASS_REGULAR_EXPRESSION "Logo1_4x3.png: Logo1_4x3.bmp, 640x480, 24-bit, 921,654 bytes \\(PNG\\)\n[^\n]*Logo1_16x9.png: Logo1_16x9.bmp, 768x432, 8-bit, [0-9]+ colours, [0-9,]+ bytes \\(PNG, transparency flattened onto black\\)\n[^\n]*logo1_16x10.jpg: Logo1_16x10.bmp, 768x480, 24-bit, [0-9,]+ bytes \\(JPEG\\)\n.*Logo2_16x10.bmp: Logo2_16x10.bmp, 768x480, 8-bit, [0-9]+ colours[^\n]*\\(BMP\\)\n[^\n]*LOGO2_21X9.png: Logo2_21x9.bmp, 1376x576, 24-bit.*Logo4_21x9.bmp: Logo4_21x9.bmp, 1376x576, 8-bit, [0-9] colours[^\n]*\nlogo-pack: 16 logos written to [^\n]*; stored uncompressed, the logo volume takes 13,[0-9,]+ bytes of the 1,835,008 the platform has for it \\(7[0-9][0-9]%\\)\nlogo-pack: warning: [0-9,]+ bytes too many for the platform's flash[^\n]*OEM_BADGING_LOGO_COMPRESSION=LZMA, the default\\)\n")

# Near misses, a brand out of range and a missing slot: each named, with the
# fix, and nothing written.
add_test(NAME logo-pack.refuses-near-misses
  COMMAND sh -c "rm -rf \"$3\" \"$4\" && cp -r \"$2\" \"$3\" && cd \"$3\" && mv Logo1_16x9.png Logo1_16_9.png && mv Logo3_16x9.png Logo3_16-9.png && mv Logo1_21x9.png Logo1_21x9.bmp.png && cp Logo4_4x3.png Logo5_4x3.png && rm Logo3_21x9.png && \"$1\" . \"$4\" --quiet; echo \"exit $?\"; test -e \"$4\" && echo written"
          sh $<TARGET_FILE:logo-pack> ${ART} ${TOOL_RUNS}/near-misses ${TOOL_RUNS}/near-misses-out)
set_tests_properties(logo-pack.refuses-near-misses PROPERTIES FIXTURES_REQUIRED integrator-art
  PASS_REGULAR_EXPRESSION "^./Logo1_16_9.png: error: did you mean Logo1_16x9.png\\?\n./Logo1_21x9.bmp.png: error: 2 extensions: did you mean Logo1_21x9.png\\?\n./Logo3_16-9.png: error: did you mean Logo3_16x9.png\\?\n./Logo5_4x3.png: error: brand 5: the brands are 1 to 4\n./Logo3_21x9: error: missing: no Logo3_21x9.png, .jpg, .jpeg or .bmp for brand 3 on 21:9 screens\nlogo-pack: 5 problems in .: nothing written\nexit 1\n$")
