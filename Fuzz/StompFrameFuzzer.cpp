// What the message broker sends: a stream of STOMP frames, read the way the client reads it.
// The first byte sets the chunking; the rest is the stream. The same bytes give the same frames
// and the same verdict however they are cut, and every frame read writes back to bytes that read
// as the same frame.
#include "FuzzSupport.h"
#include "StompFrame.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Small, so that the size limit is reached by inputs of a few KiB.
constexpr size_t MaxFrameBytes = 256;

struct FParsed
{
	std::vector<FStompFrame> Frames;
	bool bOk = true;
	std::string Error;
	size_t Heartbeats = 0;
};

// Chunk sizes cycle through 1..Spread starting at Seed; Spread 0 feeds everything at once.
FParsed Parse(const std::string& Stream, size_t Seed, size_t Spread)
{
	FStompFrameParser Parser(MaxFrameBytes);
	FParsed Out;
	if (Spread == 0)
	{
		Out.bOk = Parser.Feed(Stream.data(), Stream.size(), Out.Frames, Out.Error);
	}
	else
	{
		size_t At = 0;
		size_t Step = Seed;
		while (At < Stream.size() && Out.bOk)
		{
			const size_t Chunk = std::min<size_t>(1 + Step % Spread, Stream.size() - At);
			Out.bOk = Parser.Feed(Stream.data() + At, Chunk, Out.Frames, Out.Error);
			At += Chunk;
			Step = Step * 31 + 7;
		}
	}
	if (!Out.bOk)
	{
		KOVO_FUZZ_REQUIRE(!Out.Error.empty());
		// A failed stream stays failed.
		std::vector<FStompFrame> More;
		std::string Error;
		KOVO_FUZZ_REQUIRE(!Parser.Feed("X\n\n\0", 4, More, Error) && More.empty());
	}
	Out.Heartbeats = Parser.GetHeartbeatCount();
	return Out;
}

std::vector<std::pair<std::string, std::string>> WrittenHeaders(const FStompFrame& Frame)
{
	std::vector<std::pair<std::string, std::string>> Headers;
	for (const auto& Header : Frame.Headers)
	{
		if (Header.first != "content-length")
		{
			Headers.push_back(Header);
		}
	}
	return Headers;
}

bool SameFrames(const std::vector<FStompFrame>& A, const std::vector<FStompFrame>& B)
{
	if (A.size() != B.size())
	{
		return false;
	}
	for (size_t Index = 0; Index < A.size(); ++Index)
	{
		if (A[Index].Command != B[Index].Command || A[Index].Headers != B[Index].Headers || A[Index].Body != B[Index].Body)
		{
			return false;
		}
	}
	return true;
}

// What the writer can carry: CONNECT-like frames are written unescaped, so their names and
// values must hold no line break; a command never ends in a carriage return.
bool IsWritable(const FStompFrame& Frame)
{
	if (Frame.Command.find_first_of("\r\n") != std::string::npos)
	{
		return false;
	}
	const bool bUnescaped = Frame.Command == "CONNECT" || Frame.Command == "CONNECTED" || Frame.Command == "STOMP";
	if (!bUnescaped)
	{
		return true;
	}
	for (const auto& [Name, Value] : Frame.Headers)
	{
		if (!StompFrame::IsValidUnescapedValue(Name) || !StompFrame::IsValidUnescapedValue(Value))
		{
			return false;
		}
	}
	return true;
}

void CheckRoundTrip(const FStompFrame& Frame)
{
	KOVO_FUZZ_REQUIRE(!Frame.Command.empty());
	KOVO_FUZZ_REQUIRE(Frame.Body.size() < MaxFrameBytes);
	if (!IsWritable(Frame))
	{
		return;
	}
	const std::string Bytes = StompFrame::Write(Frame);
	FStompFrameParser Parser(Bytes.size());
	std::vector<FStompFrame> Again;
	std::string Error;
	KOVO_FUZZ_REQUIRE(Parser.Feed(Bytes.data(), Bytes.size(), Again, Error));
	KOVO_FUZZ_REQUIRE(Again.size() == 1);
	KOVO_FUZZ_REQUIRE(Again[0].Command == Frame.Command);
	KOVO_FUZZ_REQUIRE(WrittenHeaders(Again[0]) == WrittenHeaders(Frame));
	KOVO_FUZZ_REQUIRE(Again[0].Body == Frame.Body);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	if (Size < 1)
	{
		return 0;
	}
	const std::string Stream(reinterpret_cast<const char*>(Data + 1), Size - 1);
	const FParsed Whole = Parse(Stream, 0, 0);
	const FParsed Cut = Parse(Stream, Data[0], 1 + Data[0] % 64);
	KOVO_FUZZ_REQUIRE(Whole.bOk == Cut.bOk);
	if (Whole.bOk)
	{
		KOVO_FUZZ_REQUIRE(SameFrames(Whole.Frames, Cut.Frames));
		KOVO_FUZZ_REQUIRE(Whole.Heartbeats == Cut.Heartbeats);
	}
	for (const FStompFrame& Frame : Whole.Frames)
	{
		CheckRoundTrip(Frame);
	}
	return 0;
}
