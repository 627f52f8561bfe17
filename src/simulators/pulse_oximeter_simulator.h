#pragma once
// The "POD" fingertip oximeter, byte for byte: FFB1 and FFB2 notify, FFB2
// takes commands without response, FFB5 is read once. It answers the
// handshake, starts sending after the ready command, and then sends a pulse
// wave frame before each measurement frame. Every frame ends in its
// CRC-8/MAXIM.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/devices/bluetooth/simulated_backend.h"

namespace simulators {

class PulseOximeterSimulator {
 public:
  PulseOximeterSimulator(const std::shared_ptr<kit::SimulatedBLEBackend>& backend, std::string name = "POD",
                         std::string identifier = "oximeter");

  const std::shared_ptr<kit::SimulatedPeripheral>& peripheral() const { return peripheral_; }

  static uint8_t crc8Maxim(const uint8_t* bytes, size_t length);
  // AA 55 0F, the count of the bytes that follow, the payload, the CRC.
  static kit::Bytes frame(std::initializer_list<uint8_t> payload);
  static kit::Bytes measurementFrame(uint8_t saturation, uint16_t pulseRate, uint8_t third);
  static kit::Bytes waveFrame(uint8_t level);
  static kit::Bytes handshakeAnswer();
  static const kit::Bytes& handshakeCommand();
  static const kit::Bytes& readyCommand();

  // Sends raw bytes on FFB1; false when not connected or not subscribed.
  bool send(const kit::Bytes& bytes);
  // After the ready command: a wave frame, then the measurement frame.
  bool sendMeasurement(uint8_t saturation, uint16_t pulseRate, uint8_t third);

  bool handshakeReceived() const { return handshakes_ > 0; }
  bool isStreaming() const { return streaming_; }
  // Whether the oximeter answers the handshake.
  void setAnswersHandshake(bool answers) { answersHandshake_ = answers; }
  // Told each time the ready command arrives, so whoever paces the stream
  // only runs while someone listens.
  void setStreamingStartedHandler(std::function<void()> handler) { streamingStarted_ = std::move(handler); }

 private:
  std::shared_ptr<kit::SimulatedPeripheral> peripheral_;
  int handshakes_ = 0;
  bool streaming_ = false;
  bool answersHandshake_ = true;
  std::function<void()> streamingStarted_;
};

}  // namespace simulators
