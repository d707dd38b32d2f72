// The composition: the one place that puts the engine together. It installs
// every subsystem, lowest floor first (each wires what it offers the floors
// below it and fills its script registration slots), and puts the script API
// in the engine context, where the registration functions publish it from.
//
// Who calls it: the programs, first thing in main (zelko, zelko-lua), and
// the test programs' main. Nothing of the engine is installed by static
// initialisers: a subsystem missing here publishes nothing and wires
// nothing, and the API listing test says so.
//
// Threads: main thread, before any other engine work. Runs once; later calls
// return the same API.
#pragma once

namespace zelko::script {
class script_api;
}

namespace zelko::sys {

const script::script_api& compose_engine();

}  // namespace zelko::sys
