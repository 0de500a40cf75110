#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

// The iterations of a benchmark that fixes its count: `count`, or `smoke` when ZUB_BENCH_SMOKE is
// set (scripts/bench-smoke runs every benchmark once, quickly, to catch one that stopped running).
inline benchmark::IterationCount fixedIterations(benchmark::IterationCount count,
                                                 benchmark::IterationCount smoke = 1) {
  const char* flag = std::getenv("ZUB_BENCH_SMOKE");
  return flag != nullptr && *flag != '\0' && *flag != '0' ? smoke : count;
}
