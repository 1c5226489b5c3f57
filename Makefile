# Top-level commands. Each target installs what it needs, configures and builds its own tree under build/.
JOBS ?= $(shell nproc)
CMAKE_GEN = -G Ninja
DEPS = ./scripts/install-deps.sh
# QE_WERROR=ON turns every compiler warning into an error (CI); it applies when a tree is configured.
QE_WERROR ?= OFF
CMAKE_OPTIONS = -DQE_WERROR=$(QE_WERROR)

# The release tree with the program and every bundle and data file it reads (qe_data), no test
# program: what run, frame, race, play and race-frame need.
RELEASE_GAME = @[ -f build/release/build.ninja ] || cmake $(CMAKE_GEN) -S . -B build/release -DCMAKE_BUILD_TYPE=Release $(CMAKE_OPTIONS) || exit 1; \
	start=$$(date +%s); cmake --build build/release -j $(JOBS) --target tumblewheel qe_data || exit 1; \
	echo "release build: $$(($$(date +%s) - start)) s"

.PHONY: all deps test release run frame frontend run-volume race play race-frame bench tsan fuzz clean

all: test

deps:
	@$(DEPS)

# The program and its data, release build only.
release: deps
	$(RELEASE_GAME)

# Prints how long configuring, building and testing took, last.
test: deps
	@start=$$(date +%s); \
	[ -f build/test/build.ninja ] || cmake $(CMAKE_GEN) -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQE_SANITIZE=address $(CMAKE_OPTIONS) || exit 1; \
	configured=$$(date +%s); \
	cmake --build build/test -j $(JOBS) || exit 1; \
	built=$$(date +%s); \
	(cd build/test && ALSOFT_DRIVERS=null ctest --output-on-failure -j $(JOBS) --timeout 300); status=$$?; \
	tested=$$(date +%s); \
	echo "make test: configure $$((configured - start)) s, build $$((built - configured)) s, tests $$((tested - built)) s"; \
	exit $$status

# The game with the renderer's test scene on: the program in a folder of its own beside a link to
# the built data/, its user layer (data_win/system/config_user.xml, read before data/'s) turning
# the scene and the debug OSD on.
SCENE_RUN = build/release/scene_run
SCENE_LAYER = <config><configset name="TestScene"><property name="enabled" value="true"/></configset><configset name="DebugOSD"><property name="visible" value="true"/></configset><configset name="Window"><property name="fullscreen" value="false"/></configset></config>
# Without a display the menus are played instead, headless, by the navigation script
# data/ui/nav/demo.nav: title, profile, main menu, player join, race set-up, driver select and 30 s
# of the quick race.
DEMO_NAV = $(CURDIR)/data/ui/nav/demo.nav
run: deps
	$(RELEASE_GAME)
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		echo "no display: the menus played by $(DEMO_NAV), headless"; \
		./build/release/tumblewheel -headless -ui_nav $(DEMO_NAV); \
	else \
		rm -rf $(SCENE_RUN) && mkdir -p $(SCENE_RUN)/data_win/system && \
		cp build/release/tumblewheel $(SCENE_RUN)/ && ln -s ../data $(SCENE_RUN)/data && \
		echo '$(SCENE_LAYER)' > $(SCENE_RUN)/data_win/system/config_user.xml && \
		./$(SCENE_RUN)/tumblewheel; \
	fi

# The first full loop on the release build: the navigation script data/ui/nav/full_loop.nav plays
# title, race set-up, driver select, a one-lap race on the oval, results, unlock page and main
# menu (two karts, so the drawn race stays short), and writes its captures to build/release/frontend/;
# fe_frame_check checks them.
FRONTEND_OUT = build/release/frontend
frontend: deps
	$(RELEASE_GAME)
	cmake --build build/release -j $(JOBS) --target fe_frame_check
	rm -rf $(FRONTEND_OUT) && mkdir -p $(FRONTEND_OUT)
	ALSOFT_DRIVERS=null ./build/release/tumblewheel -headless -race oval -laps 1 -karts 2 -ui_nav $(CURDIR)/data/ui/nav/full_loop.nav \
		-ui_nav_out $(CURDIR)/$(FRONTEND_OUT) -seed 1 -workers 2
	./build/release/tools/fe_frame_check $(FRONTEND_OUT) title race_options driver_select hud results main_menu

# One frame of the test scene as build/release/frame.png: headless, 1280x720, fixed 1/60 s steps
# run flat out; frame 300 is written and the run ends.
FRAME_RUN = build/release/frame_run
FRAME_LAYER = <config><configset name="TestScene"><property name="enabled" value="true"/></configset><configset name="Window"><property name="headless" value="true"/><property name="fullscreen" value="false"/></configset><configset name="TimeManager"><property name="mode" value="fixed"/><property name="framePacing" value="false"/></configset><configset name="FrameCapture"><property name="file" value="../frame.png"/><property name="frame" value="300"/><property name="exit" value="true"/></configset></config>
frame: deps
	$(RELEASE_GAME)
	rm -rf $(FRAME_RUN) build/release/frame.png && mkdir -p $(FRAME_RUN)/data_win/system
	cp build/release/tumblewheel $(FRAME_RUN)/ && ln -s ../data $(FRAME_RUN)/data
	echo '$(FRAME_LAYER)' > $(FRAME_RUN)/data_win/system/config_user.xml
	./$(FRAME_RUN)/tumblewheel
	@[ -f build/release/frame.png ] && echo "wrote build/release/frame.png"

# The game booting from the archive volume: the program, win_000.qfs and the system files read
# before storage is set up, in a folder of their own whose user layer turns volume mode on.
VOLUME_RUN = build/release/volume_run
run-volume: deps
	@[ -f build/release/build.ninja ] || cmake $(CMAKE_GEN) -S . -B build/release -DCMAKE_BUILD_TYPE=Release $(CMAKE_OPTIONS)
	cmake --build build/release -j $(JOBS) --target tumblewheel qe_data_volume
	rm -rf $(VOLUME_RUN) && mkdir -p $(VOLUME_RUN)/data
	cp build/release/tumblewheel build/release/win_000.qfs $(VOLUME_RUN)/
	cp -r build/release/data/system $(VOLUME_RUN)/data/
	sed 's|<config>|<config><configset name="Storage"><configset name="StorageManager"><property name="useVolumeFile" value="true"/></configset></configset>|' \
	    data/system/config_user.xml > $(VOLUME_RUN)/data/system/config_user.xml
	./$(VOLUME_RUN)/tumblewheel

# The headless race: twelve karts on the oval, three laps, seed 1, two workers, printed results.
race: deps
	$(RELEASE_GAME)
	./build/release/tumblewheel -race oval -laps 3 -karts 12 -headless -seed 1 -workers 2

# The race on the oval in a window: slot 0 is the player's (arrows or WASD, Space uses, C looks back,
# Esc pauses), the computer drivers race the other eleven.
play: deps
	$(RELEASE_GAME)
	./build/release/tumblewheel -race oval -laps 3 -karts 12 -seed 1 -workers 2

# The oval 5 s after the start as build/release/race.png, 1280x720, headless: for seed 1 the race
# clock starts at race frame 453 (grid lights and the seeded wait), and 60 frames a second later
# 5 s is frame 753. The one-lap race runs on to its classification.
RACE_FRAME = 753
# A random grid: seed 1 starts slot 0 seventh, so the view behind it sees the pack ahead.
RACE_GRID = random

race-frame: deps
	$(RELEASE_GAME)
	rm -f build/release/race.png
	./build/release/tumblewheel -race oval -laps 1 -karts 12 -headless -seed 1 -workers 2 -grid $(RACE_GRID) -capture $(RACE_FRAME) build/release/race.png
	@[ -f build/release/race.png ] && echo "wrote build/release/race.png"

bench: deps
	@[ -f build/bench/build.ninja ] || cmake $(CMAKE_GEN) -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQE_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

# Threaded tests under ThreadSanitizer (tests labelled "threads"): builds those programs, the game
# and its data, not the whole tree. Every program of the tree carries Mesa's suppressions itself.
tsan: deps
	@[ -f build/tsan/build.ninja ] || cmake $(CMAKE_GEN) -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DQE_SANITIZE=thread $(CMAKE_OPTIONS)
	cmake --build build/tsan -j $(JOBS) --target qe_threaded_tests tumblewheel qe_data
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -L threads

# libFuzzer targets, built with clang. Run one with: build/fuzz/fuzz/fuzz_<name> -max_total_time=600
fuzz: deps
	@[ -f build/fuzz/build.ninja ] || CC=clang CXX=clang++ cmake $(CMAKE_GEN) -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DQE_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)

clean:
	rm -rf build
