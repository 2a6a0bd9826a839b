# Front door. `make` sets up and builds the driver and the host tools;
# `make test` runs the tests; `make demo` boots OVMF with the driver under
# QEMU and leaves a screenshot per scenario in build/demo.
SHELL    := /bin/bash
TOP      := $(abspath .)
BUILD    ?= $(TOP)/build
EDK2     := $(if $(EDK2_PATH),$(EDK2_PATH),$(BUILD)/edk2/src)
JOBS     ?= $(shell nproc)
CMAKE_GEN = cmake -S $(TOP) -DEDK2_PATH=$(EDK2) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# OEM_BADGING_LOGO_DIR (a folder of the sixteen logos, e.g. logo-pack's
# output) replaces our samples in every target that builds, boots, checks
# or compares logos; the scripts read it from the environment.
ifneq ($(OEM_BADGING_LOGO_DIR),)
override OEM_BADGING_LOGO_DIR := $(abspath $(OEM_BADGING_LOGO_DIR))
export OEM_BADGING_LOGO_DIR
endif

.PHONY: all setup driver driver-builds host host-asan test host-test host-test-aarch64 firmware firmware-test firmware-cost boot-cost demo check-logos sheet fuzz fuzz-ci bench bench-instructions \
        firmware-ia32x64 firmware-ia32 firmware-aarch64 firmware-test-ia32 firmware-test-aarch64 firmware-test-aarch64-scalar firmware-windows linux-guest-arm64 linux-guest boot-demo boot-test linux-test \
        firmware-debug hostile-boot-test integrator-test
all: driver host

setup:
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/setup.sh

driver: setup
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/build-driver.sh GCC5/RELEASE

# Every build a platform may make of the driver: GCC5 and clang (CLANGDWARF,
# Debian's llvm), RELEASE and DEBUG; and GCC5 for AARCH64, where EDK II's
# build rules for C++ differ by module type.
driver-builds: setup
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/build-driver.sh GCC5/RELEASE GCC5/DEBUG CLANGDWARF/RELEASE CLANGDWARF/DEBUG GCC5/RELEASE/AARCH64

$(BUILD)/host/CMakeCache.txt: | setup
	@$(CMAKE_GEN) -B $(BUILD)/host -DSANITIZE=OFF >/dev/null

$(BUILD)/host-asan/CMakeCache.txt: | setup
	@$(CMAKE_GEN) -B $(BUILD)/host-asan -DSANITIZE=ON >/dev/null

host: setup $(BUILD)/host/CMakeCache.txt
	@cmake --build $(BUILD)/host -j $(JOBS) -- --no-print-directory -s

host-asan: setup $(BUILD)/host-asan/CMakeCache.txt
	@cmake --build $(BUILD)/host-asan -j $(JOBS) -- --no-print-directory -s

host-test: host-asan host-test-aarch64
	@cd $(BUILD)/host-asan && ctest --output-on-failure -j $(JOBS)

# The fit's tests cross-built for AArch64 (host/aarch64.cmake), on the NEON
# kernels and on the scalar ones, under user-mode QEMU and the sanitizers.
$(BUILD)/host-aarch64/CMakeCache.txt: | setup
	@$(CMAKE_GEN) -B $(BUILD)/host-aarch64 -DSANITIZE=ON -DCMAKE_TOOLCHAIN_FILE=$(TOP)/host/aarch64.cmake >/dev/null

host-test-aarch64: setup $(BUILD)/host-aarch64/CMakeCache.txt
	@cmake --build $(BUILD)/host-aarch64 -j $(JOBS) -- --no-print-directory -s
	@cd $(BUILD)/host-aarch64 && ctest --output-on-failure -j $(JOBS)

test: driver-builds host-test firmware-test firmware-test-ia32 firmware-test-aarch64 boot-test hostile-boot-test integrator-test linux-test fuzz-ci

# Fuzzing (scripts/fuzz.sh, build/fuzz): `make test` runs each target for a
# minute (FUZZ_CI_SECONDS); `make fuzz FUZZ_SECONDS=3600` runs them longer and
# reports executions, corpus and coverage.
FUZZ_ENV = BUILD_DIR=$(BUILD) EDK2_PATH=$(EDK2) JOBS=$(JOBS) \
           $(if $(FUZZ_SECONDS),FUZZ_SECONDS=$(FUZZ_SECONDS)) $(if $(FUZZ_CI_SECONDS),FUZZ_CI_SECONDS=$(FUZZ_CI_SECONDS))

fuzz-ci: setup
	@$(FUZZ_ENV) $(TOP)/scripts/fuzz.sh ci

fuzz: setup
	@$(FUZZ_ENV) $(TOP)/scripts/fuzz.sh long

# `make firmware ARCH=IA32` (build/firmware/ia32/OVMF.fd) or ARCH=AARCH64
# (ArmVirtQemu, build/firmware/aarch64/QEMU_EFI.fd and QEMU_VARS.fd); the
# default is X64 (build/firmware/OVMF.fd).
ARCH ?= X64
FIRMWARE_X64     =
FIRMWARE_IA32    = OVMF_LAYOUT=Ia32 OVMF_VARIANT=ia32
FIRMWARE_AARCH64 = OVMF_LAYOUT=ArmVirtQemu OVMF_VARIANT=aarch64

# OEM_BADGING_LOGO_VOLUME=<file.fv> puts that prebuilt logo volume into the
# firmware instead of the one built from the logos; OVMF_TARGET=DEBUG builds
# DEBUG into build/firmware/debug (firmware-debug), beside the RELEASE one.
firmware: setup host
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) $(FIRMWARE_$(ARCH)) $(TOP)/scripts/build-ovmf.sh

firmware-ia32 firmware-aarch64: firmware-%: setup host
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) $(FIRMWARE_$(shell echo $* | tr a-z A-Z)) $(TOP)/scripts/build-ovmf.sh

firmware-debug: setup host
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) OVMF_TARGET=DEBUG $(TOP)/scripts/build-ovmf.sh

# The firmware test runs twice: on the platform build (our driver with SSE2,
# the default) and on one whose driver is built without it (the scalar fit),
# each hash against the host's. The second build is incremental; each is
# checked for the SSE2 code it should or should not carry.
firmware-test: firmware host
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/check-driver-sse.sh with
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/run-firmware-test.py
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) FIRMWARE_DIR=$(BUILD)/firmware/nosse OVMF_DEFINES="$(OVMF_DEFINES) OEM_BADGING_SSE2=FALSE" \
	  $(TOP)/scripts/build-ovmf.sh
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/check-driver-sse.sh without
	@BUILD_DIR=$(BUILD) FIRMWARE_DIR=$(BUILD)/firmware/nosse DEMO_DIR=$(BUILD)/demo-nosse \
	  FIRMWARE_LABEL="driver without SSE2" $(TOP)/scripts/run-firmware-test.py

# The same firmware test on 32-bit OVMF and on ArmVirtQemu (AARCH64), each
# hash against the host's; screenshots and reports in build/demo-<arch>.
# AARCH64 runs it twice, as X64 does: the NEON build, then (incrementally)
# one with OEM_BADGING_NEON=FALSE in build/firmware/aarch64-scalar, each
# checked for the SIMD code it should or should not carry.
firmware-test-ia32 firmware-test-aarch64: firmware-test-%: firmware-% host
	@$(if $(filter ia32,$*),BUILD_DIR=$(BUILD) $(TOP)/scripts/check-driver-sse.sh with IA32)
	@$(if $(filter aarch64,$*),BUILD_DIR=$(BUILD) $(TOP)/scripts/check-driver-neon.sh with)
	@BUILD_DIR=$(BUILD) FIRMWARE_ARCH=$(shell echo $* | tr a-z A-Z) DEMO_DIR=$(BUILD)/demo-$* \
	  $(TOP)/scripts/run-firmware-test.py
	@$(if $(filter aarch64,$*),$(MAKE) --no-print-directory firmware-test-aarch64-scalar)

firmware-test-aarch64-scalar: setup host
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) $(FIRMWARE_AARCH64) FIRMWARE_DIR=$(BUILD)/firmware/aarch64-scalar \
	  OVMF_DEFINES="$(OVMF_DEFINES) OEM_BADGING_NEON=FALSE" $(TOP)/scripts/build-ovmf.sh
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/check-driver-neon.sh without
	@BUILD_DIR=$(BUILD) FIRMWARE_ARCH=AARCH64 FIRMWARE_DIR=$(BUILD)/firmware/aarch64-scalar DEMO_DIR=$(BUILD)/demo-aarch64-scalar \
	  FIRMWARE_LABEL="driver without NEON" $(TOP)/scripts/run-firmware-test.py

# What GetImage costs in the firmware (scripts/firmware-cost.py): OVMF built
# with and without SSE2 and with the logos compressed, each run through the
# firmware test under QEMU's instruction count; the tables go to stdout,
# the builds' and runs' output to stderr.
firmware-cost: $(BUILD)/bench/CMakeCache.txt
	@$(MAKE) --no-print-directory host >&2
	@cmake --build $(BUILD)/bench -j $(JOBS) --target fit-instructions fit-instructions-nosse -- --no-print-directory -s >&2
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) $(TOP)/scripts/firmware-cost.py
	@$(MAKE) --no-print-directory boot-cost

# Reset to the first boot option (scripts/boot-cost.py): ours against EDK II's
# own OVMF with its stock LogoDxe and with a LogoDxe carrying our picture for
# the screen, pre-fitted; the builds' output goes to stderr.
boot-cost: firmware
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) $(TOP)/scripts/boot-cost.py

# The boot as a user sees it, no test application: OVMF's boot manager
# draws our logo (screenshots build/demo/boot-NN.png), and Debian's kernel
# reads it from the BGRT. Besides build/firmware/OVMF.fd, the tests boot two
# more builds, each in its own folder: OVMF's Ia32X64 layout with the same
# fragments, and a variant with the Windows placement whose 16:9 logo of
# brand 1 is stored top-down, which the driver refuses (its logo check is
# skipped on purpose).
firmware-ia32x64: setup host
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) OVMF_LAYOUT=Ia32X64 OVMF_VARIANT=ia32x64 $(TOP)/scripts/build-ovmf.sh

firmware-windows: setup host
	@/usr/bin/python3 $(TOP)/scripts/make-logos.py --top-down Logo1_16x9.bmp $(BUILD)/logos-refused
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) OVMF_VARIANT=windows-refused OEM_BADGING_LOGO_DIR=$(BUILD)/logos-refused \
	  LOGO_CHECK=skip OVMF_DEFINES=OEM_BADGING_PLATFORM_LOGO_PLACEMENT=WINDOWS $(TOP)/scripts/build-ovmf.sh

linux-guest: setup
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/make-linux-guest.sh

linux-guest-arm64: setup
	@BUILD_DIR=$(BUILD) GUEST_ARCH=arm64 $(TOP)/scripts/make-linux-guest.sh

boot-demo: firmware host
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/run-boot-test.py screen

boot-test: firmware firmware-ia32x64 firmware-ia32 firmware-aarch64 firmware-windows host
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/run-boot-test.py screen --variants

# Corrupt logo volumes derived from the generated one, each built into the
# firmware (build folder OvmfBadgingX64-hostile) and booted: no hang, and
# black or the genuine logo on screen; one of them also on the DEBUG build
# (OvmfBadgingX64-debug), whose debug console must name the refusal.
hostile-boot-test: firmware host
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) $(TOP)/scripts/run-hostile-boot-test.py

linux-test: firmware firmware-windows firmware-aarch64 linux-guest linux-guest-arm64 host
	@BUILD_DIR=$(BUILD) $(TOP)/scripts/run-boot-test.py linux

demo: firmware-test boot-demo

# An integrator's path, as the README's "Your own logos" walks it: artwork
# in the forms it arrives in (scripts/make-integrator-art.py: photographs
# and flat art with alpha at the recommended sizes) made into logos by
# logo-pack, built into OVMF with the defaults in a folder of its own (the
# logo volume the size logo-pack said), and booted to the boot manager's
# screen, compared with logo-preview's on the packed folder.
INTEGRATOR = $(BUILD)/integrator
integrator-test: setup host
	@/usr/bin/python3 $(TOP)/scripts/make-integrator-art.py $(INTEGRATOR)/art
	@set -o pipefail; $(BUILD)/host/host/logo-pack --quiet $(INTEGRATOR)/art $(INTEGRATOR)/logos | tee $(INTEGRATOR)/pack.txt
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) OVMF_VARIANT=integrator OEM_BADGING_LOGO_DIR=$(INTEGRATOR)/logos \
	  $(TOP)/scripts/build-ovmf.sh
	@/usr/bin/python3 $(TOP)/scripts/check-stored-size.py $(INTEGRATOR)/pack.txt \
	  $(BUILD)/workspace/Build/OvmfBadgingX64-integrator/RELEASE_GCC5/FV/OEMBADGINGLOGOFV.Fv.txt
	@BUILD_DIR=$(BUILD) FIRMWARE_DIR=$(BUILD)/firmware/integrator OEM_BADGING_LOGO_DIR=$(INTEGRATOR)/logos \
	  DEMO_DIR=$(INTEGRATOR)/demo FIRMWARE_LABEL="integrator's logos" $(TOP)/scripts/run-boot-test.py screen

# The host tools on a logo folder: OEM_BADGING_LOGO_DIR, or our samples.
LOGOS = $(if $(OEM_BADGING_LOGO_DIR),$(OEM_BADGING_LOGO_DIR),$(BUILD)/logos)

check-logos: host
	@$(if $(OEM_BADGING_LOGO_DIR),,/usr/bin/python3 $(TOP)/scripts/make-logos.py $(LOGOS))
	@$(BUILD)/host/host/logo-check $(LOGOS)

sheet: host
	@$(if $(OEM_BADGING_LOGO_DIR),,/usr/bin/python3 $(TOP)/scripts/make-logos.py $(LOGOS))
	@$(BUILD)/host/host/logo-sheet $(LOGOS) -o $(BUILD)/sheet.png

# The fitting benchmarks (host/bench, build/bench, Release): `make bench`
# times ours against the reference, pixman, stb_image_resize and memcpy
# (Google Benchmark flags in BENCH_ARGS, e.g. --benchmark_format=json);
# `make bench-instructions` counts instructions per destination pixel under
# callgrind, built with the firmware's flags.
$(BUILD)/bench/CMakeCache.txt:
	@$(MAKE) --no-print-directory setup >&2
	@cmake -S $(TOP) -DEDK2_PATH=$(EDK2) -DCMAKE_BUILD_TYPE=Release -DBENCH=ON -B $(BUILD)/bench >/dev/null

# The build's chatter goes to stderr: stdout is the figures alone (JSON with
# --benchmark_format=json).
bench: $(BUILD)/bench/CMakeCache.txt
	@cmake --build $(BUILD)/bench -j $(JOBS) --target fit-bench -- --no-print-directory -s >&2
	@$(BUILD)/bench/host/bench/fit-bench $(BENCH_ARGS)

bench-instructions: $(BUILD)/bench/CMakeCache.txt
	@cmake --build $(BUILD)/bench -j $(JOBS) --target fit-instructions -- --no-print-directory -s >&2
	@cmake --build $(BUILD)/bench -j $(JOBS) --target fit-instructions-nosse -- --no-print-directory -s >&2
	@$(TOP)/host/bench/count-instructions.sh $(BUILD)/bench/host/bench/fit-instructions $(BUILD)/bench/host/bench/fit-instructions-nosse
