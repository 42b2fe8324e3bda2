# On a fresh Debian machine without make, ./run and ./test install it first and then call
# the targets below:
#   make run    install what is missing, build, start Nuvra
#   make test   install what is missing, build, run the whole test suite
#   make serve  the same server without a window; PORT=N picks its port (0: a free one)
#   make install  install the program, its front end and its menu entry under PREFIX
#                 (registers Nuvra as the handler of nuvra:// links)
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PORT ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps test-deps configure build build-all run serve test bench install clean

all: build

deps:
	bash scripts/install-deps.sh

test-deps:
	bash scripts/install-deps.sh --test

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: deps configure
	cmake --build $(BUILD_DIR) --target nuvra nuvra_desktop frontend -j $(JOBS)

build-all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/nuvra

serve: build
	./$(BUILD_DIR)/nuvra serve $(if $(PORT),--port $(PORT))

test: test-deps build-all
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 600 -j $(JOBS)

bench: deps build-all
	bash bench/run_all.sh $(BUILD_DIR)

# The menu entry names the installed program by its full path, so the link handler works
# without PREFIX/bin on the desktop's PATH.
install: build
	install -Dm755 $(BUILD_DIR)/nuvra $(DESTDIR)$(PREFIX)/bin/nuvra
	install -Dm644 $(BUILD_DIR)/libnuvra-desktop.so $(DESTDIR)$(PREFIX)/lib/nuvra/libnuvra-desktop.so
	rm -rf $(DESTDIR)$(PREFIX)/share/nuvra/frontend_dist
	mkdir -p $(DESTDIR)$(PREFIX)/share/nuvra
	cp -R $(BUILD_DIR)/frontend_dist $(DESTDIR)$(PREFIX)/share/nuvra/frontend_dist
	rm -f $(DESTDIR)$(PREFIX)/share/nuvra/frontend_dist/meta.json
	mkdir -p $(DESTDIR)$(PREFIX)/share/applications
	sed 's|^Exec=nuvra |Exec=$(PREFIX)/bin/nuvra |' packaging/nuvra.desktop > $(DESTDIR)$(PREFIX)/share/applications/nuvra.desktop
	install -Dm644 packaging/nuvra.svg $(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/nuvra.svg
	@if [ -z "$(DESTDIR)" ]; then \
	  command -v update-desktop-database >/dev/null && update-desktop-database -q $(PREFIX)/share/applications || true; \
	  command -v xdg-mime >/dev/null && xdg-mime default nuvra.desktop x-scheme-handler/nuvra || true; \
	fi

clean:
	rm -rf $(BUILD_DIR)
