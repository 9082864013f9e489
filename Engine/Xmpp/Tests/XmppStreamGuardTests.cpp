// The stream guard's scan, fed directly through expat's entry points the way libstrophe feeds
// it, in every chunking: legitimate XML never trips it, forbidden XML always does, stanzas over
// the size limit never reach the handlers and text reaches them whole.
#include <gtest/gtest.h>

#include <expat.h>

#include <string>
#include <thread>
#include <vector>

#include "XmppStreamGuard.h"

namespace
{
const std::string Header = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

struct FParser
{
	FParser() : Parser(XML_ParserCreate_MM(nullptr, nullptr, ":")) {}
	~FParser() { XML_ParserFree(Parser); }
	// Feeds Text in chunks of ChunkSize bytes; false at the first refused chunk.
	bool Feed(const std::string& Text, size_t ChunkSize)
	{
		for (size_t At = 0; At < Text.size(); At += ChunkSize)
		{
			const std::string Chunk = Text.substr(At, ChunkSize);
			if (XML_Parse(Parser, Chunk.data(), static_cast<int>(Chunk.size()), 0) == XML_STATUS_ERROR)
			{
				return false;
			}
		}
		return true;
	}
	XML_Parser Parser;
};

TEST(XmppStreamGuard, LegitimateXmlPassesInAnyChunking)
{
	const std::string Stream = Header
		+ "<message to='a@b/c' type='chat' note=\"a > b / c\" other='x/'><body>1 &lt; 2 &amp; 3 > 2</body><x xmlns='j:x'/>"
		  "<!-- a comment with <a> and <!DOCTYPE inside --><y><![CDATA[<b> <!DOCTYPE x> ]] > ]]></y></message>"
		  "<iq type='get' id='1'><ping xmlns='urn:xmpp:ping' /></iq></stream:stream>";
	for (const size_t ChunkSize : {size_t(1), size_t(2), size_t(3), size_t(7), Stream.size()})
	{
		SCOPED_TRACE(ChunkSize);
		FXmppStreamGuard Guard;
		FParser Parser;
		EXPECT_TRUE(Parser.Feed(Stream, ChunkSize)) << Guard.GetDescription();
		EXPECT_FALSE(Guard.IsRefused());
		EXPECT_TRUE(Guard.HasStreamEnded());
	}
}

TEST(XmppStreamGuard, ForbiddenXmlIsRefusedInAnyChunking)
{
	struct FCase
	{
		const char* Name;
		std::string Stream;
		FXmppStreamGuard::EVerdict Verdict;
		const char* Description;
	};
	const FCase Cases[] = {
		{"doctype first", "<!DOCTYPE x [<!ENTITY a 'b'>]>" + Header, FXmppStreamGuard::EVerdict::Declaration,
			"The server's stream holds a document type declaration (<!DOCTYPE), which XMPP forbids (at byte 0 of the stream)"},
		{"entity in the stream", Header + "<message><!ENTITY a 'b'></message>", FXmppStreamGuard::EVerdict::Declaration,
			"an entity declaration (<!ENTITY)"},
		{"other declaration", Header + "<!ATTLIST a b CDATA #IMPLIED>", FXmppStreamGuard::EVerdict::Declaration, "a markup declaration (<!)"},
		{"nested too deep", Header + "<message>" + [] { std::string A; for (int I = 0; I <= FXmppStreamGuard::MaxStanzaDepth; ++I) A += "<a x='/>'>"; return A; }(),
			FXmppStreamGuard::EVerdict::TooDeep, "The server sent a stanza nested deeper than 1000 levels"},
		{"crossed tags", Header + "<a><b></a></b>", FXmppStreamGuard::EVerdict::Malformed, "The server's XML is malformed: mismatched tag at line 1, column"},
	};
	for (const FCase& Case : Cases)
	{
		for (const size_t ChunkSize : {size_t(1), size_t(5), Case.Stream.size()})
		{
			SCOPED_TRACE(std::string(Case.Name) + " in chunks of " + std::to_string(ChunkSize));
			FXmppStreamGuard Guard;
			FParser Parser;
			EXPECT_FALSE(Parser.Feed(Case.Stream, ChunkSize));
			EXPECT_EQ(Guard.GetVerdict(), Case.Verdict);
			EXPECT_NE(Guard.GetDescription().find(Case.Description), std::string::npos) << Guard.GetDescription();
			// A refused stream stays refused.
			EXPECT_EQ(XML_Parse(Parser.Parser, "<a/>", 4, 0), XML_STATUS_ERROR);
		}
	}
}

// A stanza that arrives a byte at a time reaches the handlers with its last byte, not with
// whatever bytes come next (expat's reparse deferral stays off on stream parsers, also after a
// reset such as the one after authentication).
TEST(XmppStreamGuard, StanzasArriveWithTheirLastByte)
{
	FXmppStreamGuard Guard;
	FParser Parser;
	for (int Round = 0; Round < 2; ++Round)
	{
		SCOPED_TRACE(Round == 0 ? "new parser" : "after a reset");
		int32_t Ended = 0;
		XML_SetUserData(Parser.Parser, &Ended);
		XML_SetElementHandler(
			Parser.Parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void* Data, const XML_Char*) { ++*static_cast<int32_t*>(Data); });
		const std::string Stanza = "<message to='a@b/c' type='chat'><body>" + std::string(200, 'x') + "</body></message>";
		ASSERT_TRUE(Parser.Feed(Header, Header.size())) << Guard.GetDescription();
		ASSERT_TRUE(Parser.Feed(Stanza, 1)) << Guard.GetDescription();
		EXPECT_EQ(Ended, 2);
		ASSERT_EQ(XML_ParserReset(Parser.Parser, nullptr), XML_TRUE);
	}
}

// What the handlers libstrophe sets see: "<name from>", "text:..." (one entry per call) and
// "</name>", names without their namespace.
struct FRecorder
{
	static std::string Local(const XML_Char* Name)
	{
		const std::string Text(Name);
		return Text.substr(Text.rfind(':') + 1);
	}

	explicit FRecorder(XML_Parser Parser)
	{
		XML_SetUserData(Parser, this);
		XML_SetElementHandler(
			Parser,
			[](void* Data, const XML_Char* Name, const XML_Char** Attributes)
			{
				std::string Event = "<" + Local(Name);
				for (const XML_Char** A = Attributes; *A; A += 2)
				{
					if (std::string(A[0]) == "from")
					{
						Event += std::string(" ") + A[1];
					}
				}
				static_cast<FRecorder*>(Data)->Events.push_back(Event + ">");
			},
			[](void* Data, const XML_Char* Name) { static_cast<FRecorder*>(Data)->Events.push_back("</" + Local(Name) + ">"); });
		XML_SetCharacterDataHandler(Parser,
			[](void* Data, const XML_Char* Text, int Length) { static_cast<FRecorder*>(Data)->Events.push_back("text:" + std::string(Text, Length)); });
	}
	std::vector<std::string> Events;
};

// expat reports an element's text in many pieces (one for each entity reference, and at each
// chunk's end); libstrophe appends each to the text it holds, at a cost that grows with the
// square of the text. The pieces are joined before they reach it.
TEST(XmppStreamGuard, TheTextOfAnElementReachesTheHandlersInOnePiece)
{
	std::string Escaped;
	std::string Text;
	for (int I = 0; I < 2000; ++I)
	{
		Escaped += "&quot;k&quot;:&lt;" + std::to_string(I) + "&amp;";
		Text += "\"k\":<" + std::to_string(I) + "&";
	}
	const std::string Stream = Header + "<message from='a@b/c'><body>" + Escaped + "</body><x/>tail</message> </stream:stream>";
	for (const size_t ChunkSize : {size_t(1), size_t(7), size_t(4096), Stream.size()})
	{
		SCOPED_TRACE(ChunkSize);
		FXmppStreamGuard Guard;
		FParser Parser;
		FRecorder Recorder(Parser.Parser);
		ASSERT_TRUE(Parser.Feed(Stream, ChunkSize)) << Guard.GetDescription();
		const std::vector<std::string> Expected = {"<stream>", "<message a@b/c>", "<body>", "text:" + Text, "</body>", "<x>", "</x>", "text:tail",
			"</message>", "text: ", "</stream>"};
		EXPECT_TRUE(Recorder.Events == Expected) << Recorder.Events.size() << " events";
	}
}

// A stanza over the limit never reaches expat: the handlers see nothing of it, the guard notes
// its sender and size, and the stanzas after it are read as usual. One of exactly the limit
// passes.
TEST(XmppStreamGuard, AStanzaOverTheLimitIsDroppedWholeAndTheStreamGoesOn)
{
	constexpr size_t Limit = FXmppStreamGuard::MinMaxStanzaSize;
	// A stanza of exactly Size bytes.
	const auto Message = [](const std::string& From, size_t Size)
	{
		const std::string Head = "<message from='" + From + "'><body>";
		const std::string Tail = "</body></message>";
		std::string Body;
		while (Body.size() + Head.size() + Tail.size() < Size)
		{
			Body += Size - Body.size() - Head.size() - Tail.size() >= 6 ? "&quot;" : "x";
		}
		return Head + Body + Tail;
	};
	const std::string Presence = "<presence  from = \"flood@kovo.test\" note='" + std::string(Limit * 2, 'p') + "'/>";
	const std::string Stream = Header + Message("first@kovo.test/r", 200) + Message("big@kovo.test/r", Limit + 1) + Presence
		+ "<!-- " + std::string(Limit, 'c') + " -->" + Message("edge@kovo.test/r", Limit)
		+ "<iq type='get' id='probe'><ping xmlns='urn:xmpp:ping'/></iq></stream:stream>";
	for (const size_t ChunkSize : {size_t(1), size_t(13), size_t(4096), Stream.size()})
	{
		SCOPED_TRACE(ChunkSize);
		FXmppStreamGuard Guard;
		Guard.SetMaxStanzaSize(Limit);
		FParser Parser;
		FRecorder Recorder(Parser.Parser);
		ASSERT_TRUE(Parser.Feed(Stream, ChunkSize)) << Guard.GetDescription();
		EXPECT_FALSE(Guard.IsRefused());
		EXPECT_TRUE(Guard.HasStreamEnded());
		std::vector<std::string> Starts;
		for (const std::string& Event : Recorder.Events)
		{
			if (Event.rfind("<", 0) == 0 && Event.rfind("</", 0) != 0)
			{
				Starts.push_back(Event);
			}
		}
		EXPECT_EQ(Starts, (std::vector<std::string>{"<stream>", "<message first@kovo.test/r>", "<body>", "<message edge@kovo.test/r>", "<body>",
							  "<iq>", "<ping>"}));
		const std::vector<FXmppStreamGuard::FDroppedStanza> Dropped = Guard.TakeDroppedStanzas();
		// The comment is no stanza: expat skips it.
		ASSERT_EQ(Dropped.size(), 2u);
		EXPECT_EQ(Dropped[0].Sender, "big@kovo.test/r");
		EXPECT_EQ(Dropped[0].Size, Limit + 1);
		EXPECT_EQ(Dropped[1].Sender, "flood@kovo.test");
		EXPECT_EQ(Dropped[1].Size, Presence.size());
		EXPECT_TRUE(Guard.TakeDroppedStanzas().empty());
	}
}

TEST(XmppStreamGuard, ParsersOfOtherThreadsAreLeftAlone)
{
	FXmppStreamGuard Guard;
	bool bParsed = false;
	std::thread Other(
		[&]
		{
			FParser Parser;
			bParsed = Parser.Feed("<!DOCTYPE x><x/>", 64);
		});
	Other.join();
	EXPECT_TRUE(bParsed);
	EXPECT_FALSE(Guard.IsRefused());
}
} // namespace
