# Korvex: the two commands of the README.
#   make lancer   installs what is missing, builds everything and starts Korvex
#   make tests    installs what is missing, builds everything and runs every test
# Both need root the first time (Debian packages are installed with apt-get).

CONSTRUCTION ?= build
SANITISEE ?= build-sanitiseurs
COEURS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: lancer tests installer construire construire-sanitiseurs tests-ctest tests-sanitiseurs

installer:
	./scripts/installer.sh

construire: installer
	cmake -S . -B $(CONSTRUCTION) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(CONSTRUCTION) -j $(COEURS)

construire-sanitiseurs: installer
	cmake -S . -B $(SANITISEE) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEX_SANITISEURS=ON
	cmake --build $(SANITISEE) -j $(COEURS)

lancer: construire
	./$(CONSTRUCTION)/korvex

tests-ctest: construire
	ctest --test-dir $(CONSTRUCTION) --output-on-failure -j $(COEURS)

tests-sanitiseurs: construire-sanitiseurs
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITISEE) --output-on-failure -j $(COEURS)

tests: tests-ctest tests-sanitiseurs
