// The stream guard's scan, fed directly through expat's entry points the way libstrophe feeds
// it, in every chunking: legitimate XML never trips it, forbidden XML always does.
#include <gtest/gtest.h>

#include <expat.h>

#include <string>
#include <thread>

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
