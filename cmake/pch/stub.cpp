// Compiles the widget tests' precompiled header once; the widget tests and benchmarks reuse it.
