#pragma once

namespace chromaloom {

// The processors this process may run on: those of its CPU affinity (a
// cluster's task, a taskset, a container's cpuset), not every core the
// machine has. At least 1.
unsigned UsableCores();

} // namespace chromaloom
