#pragma once

// The main screen's speech state.
enum ZubSpeechState : int {
  ZubSpeechStateIdle = 0,
  ZubSpeechStateConnecting = 1,
  ZubSpeechStateRecording = 2,
  ZubSpeechStateProcessing = 3,
  ZubSpeechStateSpeaking = 4,
};
