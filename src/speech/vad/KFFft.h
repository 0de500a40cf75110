#pragma once

#include <cstdint>

// Split-radix FFT for the detector's front end: a forward complex transform of 2^m points on
// separate real and imaginary arrays, and a real transform of 2N values through one complex
// transform of N points. Plain C-style functions; a context belongs to one caller at a time.

// Transform context for a complex size of 2^log2Size.
struct KFFftContext {
  int32_t log2Size = 0;
  int32_t size = 0;
  // bitReversal[i] is i with its ceil(log2Size / 2) bits reversed.
  int32_t* bitReversal = nullptr;
  // One table per stage size 2^log2Size, 2^(log2Size - 1), ..., 16 (log2Size - 3 tables, none
  // for log2Size <= 3). The table of stage size n holds six arrays of n/4 - 2 values, one after
  // the other, over j = 1 ... n/4 - 1 skipping j = n/8, with a = 2*pi*j/n:
  // cos a, -(cos a + sin a), sin a - cos a, cos 3a, -(cos 3a + sin 3a), sin 3a - cos 3a.
  float** twiddles = nullptr;
  bool builtInTwiddles = false;  // the tables belong to the library, not to the context
  float* scratch = nullptr;      // size values
  // The real transform's rotating pair (c, s) at steps k = 1 ... size/2, from its recurrence:
  // c at rotation[k], s at rotation[size/2 + 1 + k] (index 0 and size/2 + 1 unused).
  float* rotation = nullptr;
};

// Makes a context for complex size 2^log2Size (0 <= log2Size <= 20); nullptr when out of range
// or out of memory. Size 256 uses the library's built-in twiddle tables.
KFFftContext* KFFftInit(int32_t log2Size);

// Frees a context from KFFftInit and everything it owns; nullptr is ignored.
void KFFftRelease(KFFftContext* context);

// Forward transform (kernel e^(-j*2*pi*k*n/N)) of the context's size, in place, natural order in
// and out.
void KFComplexFft(const KFFftContext* context, float* real, float* imag);

// Forward transform of 2N real values in place (N the context's size), packed as
// [X_0, X_N, Re X_1, Im X_1, ..., Re X_(N-1), Im X_(N-1)].
void KFRealFft(const KFFftContext* context, float* values);

// The twiddle table of one stage size n (a power of two, n >= 16) by the rule above, into
// 6 * (n/4 - 2) values. Used to build the tables and by tests.
void KFFftComputeTwiddles(int32_t stageSize, float* out);
