#pragma once

#include <cstdint>

// Neural voice-activity detector: decides for every 10 ms frame of 16 kHz 16-bit mono audio
// whether it carries speech. A filter-bank front end (25 ms windows every 10 ms, 20 log mel-band
// energies, running-mean and affine normalisation) feeds the 19 latest feature frames to a
// 380-64-64-2 network in 16-bit fixed point; a frame is speech when p(speech) / p(non-speech)
// reaches the threshold.
//
// Use: KFVadCreate, KFVadInit, KFVadSetThreshold, then KFVadProcess once per 160-sample frame,
// and KFVadFree. Everything lives in the handle (no global mutable state); a handle belongs to
// one caller at a time, and processing a frame allocates nothing.
//
//   WebRtcVadInst* vad = nullptr;
//   if (KFVadCreate(&vad) == 0 && KFVadInit(vad) == 0) KFVadSetThreshold(vad, 1.6f);
//   int speech = KFVadProcess(vad, 16000, frame, 160);  // 1, 0, or -1 when refused
//   KFVadFree(vad);

extern "C" {

struct WebRtcVadInst;

// Allocates a handle and its state (not yet initialised). 0, or -1 for a null address or when
// out of memory (*handle is then null).
int32_t KFVadCreate(WebRtcVadInst** handle);

// Frees the handle and everything it owns; -1 for a null handle.
int32_t KFVadFree(WebRtcVadInst* handle);

// (Re)initialises the detector with the built-in model: fresh history, threshold 1.0. -1 for a
// null handle or one without state.
int32_t KFVadInit(WebRtcVadInst* handle);

// Sets the likelihood-ratio threshold; -1 unless the handle is initialised.
int32_t KFVadSetThreshold(WebRtcVadInst* handle, float threshold);

// One frame: 1 speech, 0 non-speech, -1 refused (null handle or samples, handle not initialised,
// rate other than 16000, count other than 160); a refused frame changes nothing.
int32_t KFVadProcess(WebRtcVadInst* handle, int32_t sampleRate, const int16_t* samples,
                     int32_t count);

}  // extern "C"
