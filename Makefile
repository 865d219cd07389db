# make demo: set up, build, seed the demo company, write its "Centro de Costo Sumario", check
# March (the month with the planted faults: exit 5 is the expected one) and run its month-end
# pack (docs/pack-demo.ini) into out/.
# make test: set up, build and run every test.
# CMAKE_FLAGS adds options to the configuration, e.g. CMAKE_FLAGS=-DKAPOR_WERROR=ON (CI).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
KAPOR = $(BUILD)/apps/cli/kapor
DEMO_DB = out/demo.db

.PHONY: all setup configure build demo test clean desktop

all: build

setup:
	@scripts/setup

# Configured once; given flags configure again, so they always take effect.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja
ifneq ($(strip $(CMAKE_FLAGS)),)
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
endif

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@mkdir -p out
	rm -f $(DEMO_DB) $(DEMO_DB)-wal $(DEMO_DB)-shm
	$(KAPOR) db init --db $(DEMO_DB)
	$(KAPOR) db seed --demo --db $(DEMO_DB)
	$(KAPOR) report "Centro de Costo Sumario" --db $(DEMO_DB) --year 2026 --month 3 \
	  --vouchers 000000-999999 --pdf out/centro-de-costo-sumario.pdf \
	  --text out/centro-de-costo-sumario.txt
	$(KAPOR) check --db $(DEMO_DB) --year 2026 --month 3 \
	  --pdf out/cuadre-del-periodo.pdf --text out/cuadre-del-periodo.txt; rc=$$?; \
	  if [ $$rc -ne 5 ]; then echo "demo: the check of March ended with $$rc, not 5" >&2; exit 1; fi
	@echo "demo: out/centro-de-costo-sumario.pdf and .txt; out/cuadre-del-periodo.pdf and .txt"
	@# The month-end pack of four reports, with a KAPOR.INI of its own under out/config.
	@mkdir -p out/config/kapor
	cp docs/pack-demo.ini out/config/kapor/KAPOR.INI
	printf '\n[database]\nconnection=%s\n' "$(CURDIR)/$(DEMO_DB)" >> out/config/kapor/KAPOR.INI
	XDG_CONFIG_HOME=$(CURDIR)/out/config $(KAPOR) pack run cierre --period 2026-03 --out out \
	  --now "2026-04-05 07:00:00"

# The desktop application on the demo database (seeded when missing).
desktop: build
	@mkdir -p out
	@[ -f $(DEMO_DB) ] || { $(KAPOR) db init --db $(DEMO_DB) && $(KAPOR) db seed --demo --db $(DEMO_DB); }
	$(BUILD)/apps/desktop/kapor-desktop --db $(DEMO_DB)

test: build
	scripts/run-tests $(BUILD)

clean:
	rm -rf $(BUILD) out
