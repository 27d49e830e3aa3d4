#pragma once

// What the processor (and the system, which must save the wider registers) can run beyond the
// baseline x86-64 the build targets.
bool processorRunsAvx2();
