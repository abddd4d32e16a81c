// The faults that the Linux fault probe (fault_probe.cpp) provokes by name,
// each with the code that provokes it and the report it ends in. The probe
// and fault_handler_test.cpp both expand this one table, so that neither can
// name a fault the other lacks or expect what the other does not provoke.
// Each processor has its own rows: those of the faults it can raise.
//
// FAULT_CASES(X) calls X(name, provoke, report) once per fault:
//   name     the probe's argument for it (an identifier, made a string)
//   provoke  a statement that provokes it, in the probe
//   report   the unhandled-error report's line after "raised "
#pragma once

#if defined(__aarch64__)
#include "tests/errors/fault_cases_aarch64.h"
#else
#include "tests/errors/fault_cases_x86_64.h"
#endif
