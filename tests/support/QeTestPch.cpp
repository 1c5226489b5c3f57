// The one translation unit of qe_test_pch: it exists so the precompiled GoogleTest headers are
// built once, with the test build's flags, for every test program to reuse.
