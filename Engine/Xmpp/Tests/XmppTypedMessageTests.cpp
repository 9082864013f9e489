/*
 * Checks the JSON body that carries a typed message, in both directions, and the filter that keeps
 * its text valid XML. Payloads are encoded and decoded again, the exact layout is pinned, and
 * hand-written bodies cover what other senders may produce. Bodies that must be refused have to
 * leave an error text as well. Most tests are tables whose loop makes a new result and error for
 * each case, so nothing carries over between cases.
 */
#include <gtest/gtest.h>

#include "XmppTypedMessage.h"

namespace
{
// Single-digit hour and minute and a millisecond part make padding and precision visible: the body
// shows 09:05:00.250.
const FDateTime Stamp(2026, 12, 31, 9, 5, 0, 250);

TEST(XmppTypedMessage, PayloadsSurviveTheBody)
{
	struct FCase
	{
		const char* Name;
		FString Payload;
		// The payload sits in the body as it is rather than as a JSON string.
		bool bEmbedded;
	};
	// Objects and arrays are embedded as written, so 1.50 must not come back as 1.5. Everything
	// else, valid JSON such as 42 included, travels as a JSON string.
	const FCase Cases[] = {
		{"object", FString(u"{\"partyId\":\"P1\",\"n\":1.50,\"flags\":[1,2,{\"a\":null}]}"), true},
		{"array", FString(u"[ 1, \"two\" ]"), true},
		{"non-ASCII", FString(u"{\"name\":\"Grüße 日本 🎮\"}"), true},
		{"empty object", FString(u"{}"), true},
		{"plain text", FString(u"just text with \"quotes\", \\ and\nlines"), false},
		{"control characters", FString(u"a\u0001b\u001fc"), false},
		{"empty", FString(), false},
		{"broken JSON", FString(u"{\"a\":"), false},
		{"JSON string literal", FString(u"\"quoted\""), false},
		{"number", FString(u"42"), false},
		// Not allowed in XML: the object travels as a string.
		{"object with U+FFFF", FString(u"{\"a\":\"\uffff\"}"), false},
	};
	for (const FCase& Case : Cases)
	{
		const std::string Body = XmppTypedMessage::Encode(TEXT("com.example.Kind"), Case.Payload, Stamp);
		XmppTypedMessage::FDecoded Decoded;
		FString Error;
		ASSERT_TRUE(XmppTypedMessage::Decode(Body, Decoded, Error)) << Case.Name << ": " << Error.ToUtf8();
		// FString's == ignores case, hence the explicit case-sensitive comparison.
		EXPECT_TRUE(Decoded.Type.Equals(TEXT("com.example.Kind"), ESearchCase::CaseSensitive)) << Case.Name;
		EXPECT_TRUE(Decoded.Payload.Equals(Case.Payload, ESearchCase::CaseSensitive)) << Case.Name << ": " << Decoded.Payload.ToUtf8();
		EXPECT_TRUE(Decoded.bHasTimestamp) << Case.Name;
		EXPECT_EQ(Decoded.Timestamp, Stamp) << Case.Name;
		// The comma belongs to the timestamp member that follows. For 42 the body holds
		// "payload":"42", so the search for "payload":42, finds nothing, as expected of a payload
		// that is not embedded.
		EXPECT_EQ(Body.find("\"payload\":" + Case.Payload.ToUtf8() + ",") != std::string::npos, Case.bEmbedded) << Case.Name << ": " << Body;
		// ForXml drops forbidden characters, so an unchanged body held none; control characters
		// have to be escaped by then.
		EXPECT_EQ(XmppText::ForXml(Body), Body) << Case.Name << ": the body must be valid XML text";
	}
}

TEST(XmppTypedMessage, BodyHasTheDocumentedLayout)
{
	EXPECT_EQ(XmppTypedMessage::Encode(TEXT("T"), TEXT("{\"a\":1}"), Stamp), "{\"type\":\"T\",\"payload\":{\"a\":1},\"timestamp\":\"2026-12-31T09:05:00.250Z\"}");
}

TEST(XmppTypedMessage, DecodesBodiesOfOtherSenders)
{
	struct FCase
	{
		const char* Body;
		const char16_t* Type;
		const char16_t* Payload;
		bool bHasTimestamp;
	};
	// A string payload is unescaped, any other value keeps its source text without the blanks
	// around it. The "payload" inside "extra" must not replace the outer one, a missing payload
	// reads as empty, and an unreadable timestamp only clears the flag.
	const FCase Cases[] = {
		// The payload as a JSON string, members in another order, blanks between tokens.
		{R"({ "payload" : "{\"accountId\":\"a1\"}", "type" : "com.x.Friend" })", u"com.x.Friend", u"{\"accountId\":\"a1\"}", false},
		{R"({"type":"T","payload":  {"b":[true,false]}  ,"extra":{"payload":1}})", u"T", u"{\"b\":[true,false]}", false},
		{R"({"type":"T","payload":-1.5e3,"timestamp":"2026-01-02T03:04:05Z"})", u"T", u"-1.5e3", true},
		{R"({"type":"T","payload":null})", u"T", u"null", false},
		{R"({"type":"T"})", u"T", u"", false},
		{R"({"type":"T","payload":"\u00fc\ud83c\udfae"})", u"T", u"ü🎮", false},
		{R"({"type":"T","payload":{},"timestamp":"not a time"})", u"T", u"{}", false},
	};
	for (const FCase& Case : Cases)
	{
		XmppTypedMessage::FDecoded Decoded;
		FString Error;
		ASSERT_TRUE(XmppTypedMessage::Decode(Case.Body, Decoded, Error)) << Case.Body << ": " << Error.ToUtf8();
		EXPECT_TRUE(Decoded.Type.Equals(FString(Case.Type), ESearchCase::CaseSensitive)) << Case.Body;
		EXPECT_TRUE(Decoded.Payload.Equals(FString(Case.Payload), ESearchCase::CaseSensitive)) << Case.Body << ": " << Decoded.Payload.ToUtf8();
		EXPECT_EQ(Decoded.bHasTimestamp, Case.bHasTimestamp) << Case.Body;
	}
}

TEST(XmppTypedMessage, RefusesBodiesThatAreNotTypedMessages)
{
	// Covers text that is not JSON, top-level values other than an object, a type that is missing,
	// empty or a number, broken or trailing JSON, bytes that are not UTF-8, and an empty body.
	const char* const Bodies[] = {
		"hello there",
		"[{\"type\":\"T\"}]",
		"\"T\"",
		"{\"payload\":{}}",
		"{\"type\":\"\",\"payload\":{}}",
		"{\"type\":7}",
		"{\"type\":\"T\",\"payload\":{\"a\":}",
		"{\"type\":\"T\"} trailing",
		"{\"type\":\"\xff\xfe\"}",
		"",
	};
	for (const char* Body : Bodies)
	{
		XmppTypedMessage::FDecoded Decoded;
		FString Error;
		EXPECT_FALSE(XmppTypedMessage::Decode(Body, Decoded, Error)) << Body;
		EXPECT_FALSE(Error.IsEmpty()) << Body;
	}
}

// A sequence cut short by the end of the body once made the parser read past the text.
TEST(XmppTypedMessage, RefusesMalformedUtf8BeforeParsing)
{
	// In order: a four-byte lead followed by an ordinary letter, a three-byte sequence cut after
	// two bytes, an overlong slash, an encoded surrogate (U+D800) and a lone continuation byte.
	const std::string Bodies[] = {
		std::string("{\"type\":\"com.example.\xf1\x66"),
		std::string("{\"type\":\"T\",\"payload\":\"\xe2\x82"),
		std::string("{\"type\":\"\xc0\xaf\"}"),
		std::string("{\"type\":\"\xed\xa0\x80\"}"),
		std::string("{\"type\":\"T\",\"payload\":{\"a\":\"\x80\"}}"),
	};
	for (const std::string& Body : Bodies)
	{
		XmppTypedMessage::FDecoded Decoded;
		FString Error;
		EXPECT_FALSE(XmppTypedMessage::Decode(Body, Decoded, Error)) << Body;
		// Some of these bodies are broken JSON too, so the message shows that the UTF-8 check came
		// first.
		EXPECT_TRUE(Error.StartsWith(TEXT("body is not valid UTF-8 at offset"))) << Error.ToUtf8();
	}
}

TEST(XmppText, DropsWhatXmlForbids)
{
	// The literals are split because a hex escape takes every hex digit after it: \x01b would be
	// one escape. Bytes 01 and 1F, U+FFFF and U+FFFE go; tab, line feed, carriage return and
	// U+FFFD stay.
	EXPECT_EQ(XmppText::ForXml("a\x01" "b\tc\nd\re\x1f" "f\xef\xbf\xbfg\xef\xbf\xbeh\xef\xbf\xbdi"), "ab\tc\nd\ref" "gh\xef\xbf\xbdi");
}
} // namespace
