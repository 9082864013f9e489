// STOMP 1.2 frames: writing and incremental parsing, in UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FStompFrame
{
	std::string Command;
	// In wire order; a repeated name keeps its first value when looked up.
	std::vector<std::pair<std::string, std::string>> Headers;
	std::string Body;

	const std::string* FindHeader(const std::string& Name) const;
	std::string GetHeader(const std::string& Name) const;
	void AddHeader(std::string Name, std::string Value) { Headers.emplace_back(std::move(Name), std::move(Value)); }
};

namespace StompFrame
{
// The frame's bytes, ending in NUL. Header names and values are escaped except in CONNECT and
// CONNECTED frames, which the protocol leaves unescaped. A "content-length" header is written
// for every non-empty body (bodies may hold NUL).
std::string Write(const FStompFrame& Frame);
// True when a header value can go into a CONNECT frame (no line break, no NUL).
bool IsValidUnescapedValue(const std::string& Value);

// The longest heart-beat interval taken from a broker, in milliseconds; larger values are
// clamped to it.
constexpr int64_t MaxHeartbeatMs = 3600 * 1000;
// A "heart-beat" header value "sx,sy" (milliseconds, each clamped to MaxHeartbeatMs). False,
// with both zero, when it is not two decimal numbers.
bool ParseHeartbeat(const std::string& Value, int64_t& OutFirstMs, int64_t& OutSecondMs);
} // namespace StompFrame

// Checks UTF-8 that may arrive in pieces: a sequence may be split between two calls of Feed.
class FUtf8Validator
{
public:
	// False from the first byte that cannot belong to well-formed UTF-8 on.
	bool Feed(const char* Data, size_t Size);
	// True when no sequence is left open (the text so far is complete and valid).
	bool IsComplete() const { return !bFailed && Needed == 0; }

	static bool IsValid(const std::string& Text);

private:
	uint32_t Code = 0;
	uint32_t Min = 0;
	int Needed = 0;
	bool bFailed = false;
};

// Takes bytes as they arrive and gives back the complete frames. End-of-line bytes between
// frames are heart-beats. An error (a malformed frame, or one over the size limit) is final.
class FStompFrameParser
{
public:
	explicit FStompFrameParser(size_t InMaxFrameBytes = 16 * 1024 * 1024) : MaxFrameBytes(InMaxFrameBytes) {}

	// Headers a frame may carry; a frame with more is malformed.
	static constexpr size_t MaxHeaders = 1000;

	// Appends Data and moves every complete frame to OutFrames. False, with OutError set, when
	// the stream is malformed; the parser then takes nothing more.
	bool Feed(const char* Data, size_t Size, std::vector<FStompFrame>& OutFrames, std::string& OutError);
	// Heart-beats (end-of-line bytes outside frames) seen so far.
	size_t GetHeartbeatCount() const { return Heartbeats; }
	void Reset();

private:
	// 1 a frame was taken, 0 more bytes are needed, -1 error. A frame that needs more bytes is
	// resumed where it stopped, so a large frame arriving in many pieces is read in linear time.
	int ParseOne(FStompFrame& OutFrame, std::string& OutError);
	std::string TooLarge() const { return "frame larger than " + std::to_string(MaxFrameBytes) + " bytes"; }

	enum class EStage
	{
		Idle,    // between frames: heart-beats, or the start of the next command
		Command,
		Headers,
		Body,
	};

	std::string Buffer;
	// Where the frame being read starts in Buffer; the bytes before it are consumed.
	size_t FrameStart = 0;
	size_t MaxFrameBytes;
	size_t Heartbeats = 0;
	bool bFailed = false;

	// The frame being read, and where its reading stands (offsets from FrameStart).
	EStage Stage = EStage::Idle;
	FStompFrame Pending;
	bool bPendingEscaped = true;
	size_t LineStart = 0;
	size_t BodyStart = 0;
	bool bHasLength = false;
	size_t BodyLength = 0;
	// No NUL lies between BodyStart and this offset.
	size_t NulScanFrom = 0;
};
