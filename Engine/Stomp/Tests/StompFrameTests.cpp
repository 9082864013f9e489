/*
 * Checks how STOMP frames are turned into bytes and back, without any connection.
 * StompFrame::Write makes the bytes, and FStompFrameParser takes them in pieces of any size and
 * appends each finished frame to a vector. The parser carries its state from one Feed to the next,
 * so many tests send the same bytes whole and in small chunks and expect the same result. Once
 * Feed has returned false the stream is over, and the feeding loops stop there.
 */
#include <gtest/gtest.h>

#include "StompFrame.h"

#include <algorithm>

using namespace std::string_literals;

namespace
{
// Runs Bytes through a fresh parser, in one piece when ChunkSize is 0. Frames finished before an
// error are still returned; OutError is left empty on success.
std::vector<FStompFrame> ParseAll(const std::string& Bytes, std::string* OutError = nullptr, size_t ChunkSize = 0)
{
	FStompFrameParser Parser;
	std::vector<FStompFrame> Frames;
	std::string Error;
	bool bOk = true;
	if (ChunkSize == 0)
	{
		bOk = Parser.Feed(Bytes.data(), Bytes.size(), Frames, Error);
	}
	else
	{
		for (size_t At = 0; At < Bytes.size() && bOk; At += ChunkSize)
		{
			// The last piece may be shorter: 16 bytes in chunks of 7 go in as 7, 7 and 2.
			bOk = Parser.Feed(Bytes.data() + At, std::min(ChunkSize, Bytes.size() - At), Frames, Error);
		}
	}
	if (OutError)
	{
		*OutError = bOk ? std::string() : Error;
	}
	return Frames;
}
} // namespace

TEST(StompFrame, HeadersAreEscapedExceptInConnect)
{
	FStompFrame Send;
	Send.Command = "SEND";
	Send.AddHeader("destination", "/queue/a:b");
	Send.AddHeader("x-note", "line1\nline2\\\r");
	// The s suffix keeps the NUL inside the literal; without it the body would end after "a".
	Send.Body = "a\0b"s;
	EXPECT_EQ(StompFrame::Write(Send), "SEND\ndestination:/queue/a\\cb\nx-note:line1\\nline2\\\\\\r\ncontent-length:3\n\na\0b\0"s);

	FStompFrame Connect;
	Connect.Command = "CONNECT";
	Connect.AddHeader("passcode", "a:b\\c");
	// CONNECT goes out as it is, colon and backslash included, and an empty body gets no
	// content-length.
	EXPECT_EQ(StompFrame::Write(Connect), "CONNECT\npasscode:a:b\\c\n\n\0"s);
	// As nothing is escaped in CONNECT, a newline in a value would start a new line of the frame,
	// so such a value has to be turned away beforehand. A colon does no harm, since the first one
	// on the line ends the name.
	EXPECT_FALSE(StompFrame::IsValidUnescapedValue("token\nSEND"));
	EXPECT_TRUE(StompFrame::IsValidUnescapedValue("token:with:colons"));
}

TEST(StompFrame, WrittenFramesParseBackWhateverTheChunking)
{
	FStompFrame Frame;
	Frame.Command = "MESSAGE";
	Frame.AddHeader("destination", "/topic/x:y");
	Frame.AddHeader("weird\nname", "v\\al:ue\r");
	// Holds NULs and ends in one, so only content-length can tell where the body stops.
	Frame.Body = "bin\0ary\n\0"s;
	// Line ends before and between frames are heart-beats and must not become part of a frame.
	const std::string Bytes = "\n\r\n" + StompFrame::Write(Frame) + "\n" + StompFrame::Write(Frame);
	for (const size_t Chunk : {size_t(0), size_t(1), size_t(7)})
	{
		const std::vector<FStompFrame> Frames = ParseAll(Bytes, nullptr, Chunk);
		ASSERT_EQ(Frames.size(), 2u) << "chunk " << Chunk;
		for (const FStompFrame& Parsed : Frames)
		{
			EXPECT_EQ(Parsed.Command, "MESSAGE");
			EXPECT_EQ(Parsed.GetHeader("destination"), "/topic/x:y");
			EXPECT_EQ(Parsed.GetHeader("weird\nname"), "v\\al:ue\r");
			EXPECT_EQ(Parsed.Body, Frame.Body);
		}
	}
}

TEST(StompFrame, ParsesBrokerForms)
{
	// CRLF lines, a body without content-length, a repeated header (the first counts), and a
	// CONNECTED frame whose values are not unescaped.
	const std::vector<FStompFrame> Frames = ParseAll(
		"MESSAGE\r\nsubscription:sub-0\r\nfoo:1\r\nfoo:2\r\n\r\nhello\0\n"s +
		"CONNECTED\nversion:1.2\nserver:Broker\\c1\n\n\0"s);
	ASSERT_EQ(Frames.size(), 2u);
	EXPECT_EQ(Frames[0].GetHeader("subscription"), "sub-0");
	EXPECT_EQ(Frames[0].GetHeader("foo"), "1");
	EXPECT_EQ(Frames[0].Body, "hello");
	EXPECT_EQ(Frames[1].GetHeader("server"), "Broker\\c1");
}

TEST(StompFrame, MalformedInputIsAnErrorNotACrash)
{
	struct FCase
	{
		const char* Name;
		std::string Bytes;
	};
	const std::vector<FCase> Cases = {
		{"header without colon", "MESSAGE\nnocolon\n\nx\0"s},
		{"undefined escape", "MESSAGE\na:\\t\n\nx\0"s},
		{"escape at end", "MESSAGE\na:\\\n\nx\0"s},
		{"non-numeric length", "MESSAGE\ncontent-length:1x\n\nx\0"s},
		{"huge length", "MESSAGE\ncontent-length:99999999999\n\n\0"s},
		{"no NUL after length", "MESSAGE\ncontent-length:1\n\nxy\0"s},
		{"empty header name", "MESSAGE\n:v\n\n\0"s},
	};
	for (const FCase& Case : Cases)
	{
		std::string Error;
		const std::vector<FStompFrame> Frames = ParseAll(Case.Bytes, &Error);
		// A malformed frame must not be handed over in part.
		EXPECT_TRUE(Frames.empty()) << Case.Name;
		EXPECT_FALSE(Error.empty()) << Case.Name;
	}

	// A frame that never ends stops at the size limit.
	FStompFrameParser Small(64);
	std::vector<FStompFrame> Frames;
	std::string Error;
	// 9 bytes of head and 100 of body against a limit of 64, with no NUL to end it.
	const std::string Endless = "MESSAGE\n\n" + std::string(100, 'x');
	EXPECT_FALSE(Small.Feed(Endless.data(), Endless.size(), Frames, Error));
	// The NUL would complete the frame, but a parser that has failed stays failed.
	EXPECT_FALSE(Small.Feed("\0", 1, Frames, Error));
}

TEST(StompFrame, IncompleteFramesWait)
{
	FStompFrameParser Parser;
	std::vector<FStompFrame> Frames;
	std::string Error;
	// The cut falls inside a header value: "r" and "1" must be joined to "r1".
	const std::string Part1 = "RECEIPT\nreceipt-id:r";
	const std::string Part2 = "1\n\n\0"s;
	ASSERT_TRUE(Parser.Feed(Part1.data(), Part1.size(), Frames, Error));
	EXPECT_TRUE(Frames.empty());
	ASSERT_TRUE(Parser.Feed(Part2.data(), Part2.size(), Frames, Error));
	ASSERT_EQ(Frames.size(), 1u);
	EXPECT_EQ(Frames[0].GetHeader("receipt-id"), "r1");
	ASSERT_TRUE(Parser.Feed("\n\n", 2, Frames, Error));
	// Only the two line ends after the frame count, not those inside it.
	EXPECT_EQ(Parser.GetHeartbeatCount(), 2u);
}

TEST(StompFrame, TheSizeLimitHoldsHoweverTheFrameArrives)
{
	constexpr size_t Limit = 64;
	const std::string Head = "MESSAGE\n\n"; // 9 bytes, and the NUL makes 10 around the body
	// 27 bytes; with the 54 of the body and the NUL the frame comes to 82, though the body alone
	// would fit in 64.
	const std::string LengthHead = "MESSAGE\ncontent-length:54\n\n";
	struct FCase
	{
		const char* Name;
		std::string Bytes;
		bool bAccepted;
	};
	// 9 + 54 + 1 = 64 bytes is accepted, 9 + 55 + 1 = 65 is not: the limit covers the whole frame,
	// head and NUL included.
	const std::vector<FCase> Cases = {
		{"at the limit", Head + std::string(Limit - 10, 'x') + '\0', true},
		{"one byte over", Head + std::string(Limit - 9, 'x') + '\0', false},
		{"over, with content-length", LengthHead + std::string(54, 'x') + '\0', false},
	};
	for (const FCase& Case : Cases)
	{
		for (const size_t Chunk : {size_t(0), size_t(1), size_t(10)})
		{
			FStompFrameParser Parser(Limit);
			std::vector<FStompFrame> Frames;
			std::string Error;
			bool bOk = true;
			const size_t Step = Chunk == 0 ? Case.Bytes.size() : Chunk;
			for (size_t At = 0; At < Case.Bytes.size() && bOk; At += Step)
			{
				bOk = Parser.Feed(Case.Bytes.data() + At, std::min(Step, Case.Bytes.size() - At), Frames, Error);
			}
			EXPECT_EQ(bOk, Case.bAccepted) << Case.Name << ", chunk " << Chunk;
			EXPECT_EQ(Frames.size(), Case.bAccepted ? 1u : 0u) << Case.Name << ", chunk " << Chunk;
			if (!Case.bAccepted)
			{
				// The text is the same for every chunk size, so the cause does not depend on how
				// the bytes arrived.
				EXPECT_EQ(Error, "frame larger than 64 bytes") << Case.Name << ", chunk " << Chunk;
			}
		}
	}
}

TEST(StompFrame, HeartbeatValuesAreReadWithBounds)
{
	struct FCase
	{
		const char* Value;
		bool bOk;
		int64_t First;
		int64_t Second;
	};
	// Numbers above this are lowered to it and do not make the header invalid, even when they have
	// too many digits for 64 bits.
	const int64_t Max = StompFrame::MaxHeartbeatMs;
	const FCase Cases[] = {
		{"10000,20000", true, 10000, 20000},
		{"0,0", true, 0, 0},
		{" 5 , 7 ", true, 5, 7},
		{"3600001,1", true, Max, 1},
		{"99999999999999999999999,9223372036854775807", true, Max, Max},
		{"18446744073709552,1", true, Max, 1},
		{"", false, 0, 0},
		{"10000", false, 0, 0},
		{"-1,5", false, 0, 0},
		{"1,2,3", false, 0, 0},
		{"1,x", false, 0, 0},
		{",5", false, 0, 0},
	};
	for (const FCase& Case : Cases)
	{
		// Neither 0 nor a value from the table, so a result the call left unwritten shows up. On
		// failure both have to be set to 0.
		int64_t First = -1;
		int64_t Second = -1;
		EXPECT_EQ(StompFrame::ParseHeartbeat(Case.Value, First, Second), Case.bOk) << Case.Value;
		EXPECT_EQ(First, Case.First) << Case.Value;
		EXPECT_EQ(Second, Case.Second) << Case.Value;
	}
}
