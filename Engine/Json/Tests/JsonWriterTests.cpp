/*
 * Checks the text that the JSON writers produce, both when they are called step by step and when a
 * value tree is serialized through them. Most output is compared byte for byte as UTF-8, which
 * pins down spacing, line ends, escapes and number spelling; large output is parsed back and
 * compared as values. A writer appends to the string it was created with, and Close tells whether
 * the calls formed one complete document, so the misuse test looks only at that result.
 */
#include "JsonTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace JsonTest;

namespace
{
	using FCondensedWriter = TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>;
	using FCondensedFactory = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>;

	// One document through the writer operations, with every kind of value and empty containers.
	template <typename WriterType>
	void WriteSample(WriterType& Writer)
	{
		// Both layouts run these same calls, so their expected texts differ in whitespace alone.
		// Values directly inside an object need a name, those inside an array have none.
		Writer.WriteObjectStart();
		Writer.WriteValue(TEXT("a"), 1);
		Writer.WriteArrayStart(TEXT("b"));
		Writer.WriteValue(true);
		Writer.WriteNull();
		Writer.WriteObjectStart();
		Writer.WriteValue(TEXT("c"), FString(TEXT("x")));
		Writer.WriteObjectEnd();
		Writer.WriteArrayEnd();
		Writer.WriteObjectStart(TEXT("e"));
		Writer.WriteObjectEnd();
		Writer.WriteArrayStart(TEXT("f"));
		Writer.WriteArrayEnd();
		// Writes the name alone; the raw text that follows supplies its value. A name left without
		// a value makes Close fail, as the misuse test shows.
		Writer.WriteIdentifierPrefix(TEXT("g"));
		Writer.WriteRawJSONValue(TEXT("[1,2]"));
		Writer.WriteValue(TEXT("h"), 2.5);
		Writer.WriteObjectEnd();
	}

	TEST(JsonWriter, CondensedLayoutHasNoWhitespace)
	{
		FString Out;
		TSharedRef<FCondensedWriter> Writer = FCondensedFactory::Create(&Out);
		WriteSample(*Writer);
		EXPECT_TRUE(Writer->Close());
		EXPECT_EQ(Out.ToUtf8(), R"({"a":1,"b":[true,null,{"c":"x"}],"e":{},"f":[],"g":[1,2],"h":2.5})");
	}

	TEST(JsonWriter, PrettyLayoutUsesCrLfTabsAndABlankAfterColons)
	{
		FString Out;
		TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Out);
		WriteSample(*Writer);
		EXPECT_TRUE(Writer->Close());
		// Empty containers stay on one line as {} and [], and the raw "[1,2]" keeps the spacing it
		// was given, because the writer does not lay it out again.
		EXPECT_EQ(Out.ToUtf8(), "{\r\n"
								"\t\"a\": 1,\r\n"
								"\t\"b\": [\r\n"
								"\t\ttrue,\r\n"
								"\t\tnull,\r\n"
								"\t\t{\r\n"
								"\t\t\t\"c\": \"x\"\r\n"
								"\t\t}\r\n"
								"\t],\r\n"
								"\t\"e\": {},\r\n"
								"\t\"f\": [],\r\n"
								"\t\"g\": [1,2],\r\n"
								"\t\"h\": 2.5\r\n"
								"}");
	}

	TEST(JsonWriter, PrettyTopLevelArrayAndScalar)
	{
		// A tree parsed from compact text is laid out afresh, while a scalar or an empty container
		// at the top gets no line break at all.
		EXPECT_EQ(WritePretty(ParseBytes("[{\"a\":[]},2]").Value), "[\r\n\t{\r\n\t\t\"a\": []\r\n\t},\r\n\t2\r\n]");
		EXPECT_EQ(WritePretty(ParseBytes("\"s\"").Value), "\"s\"");
		EXPECT_EQ(WritePretty(ParseBytes("{}").Value), "{}");
	}

	TEST(JsonWriter, AppendsToWhatTheStringHolds)
	{
		FString Out = TEXT("body=");
		TSharedRef<FCondensedWriter> Writer = FCondensedFactory::Create(&Out);
		Writer->WriteArrayStart();
		Writer->WriteArrayEnd();
		EXPECT_TRUE(Writer->Close());
		EXPECT_EQ(Out.ToUtf8(), "body=[]");
	}

	TEST(JsonWriter, EscapesOnlyWhatJsonRequires)
	{
		FString Value = FString::FromUtf8("\"\\/\b\f\n\r\t\x01\x1F\x7F \xC3\xA9 \xF0\x9F\x98\x80");
		FString Out;
		TSharedRef<FCondensedWriter> Writer = FCondensedFactory::Create(&Out);
		Writer->WriteObjectStart();
		Writer->WriteValue(TEXT("k\"\n"), Value);
		Writer->WriteObjectEnd();
		ASSERT_TRUE(Writer->Close());
		EXPECT_EQ(Out.ToUtf8(), "{\"k\\\"\\n\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7F \xC3\xA9 \xF0\x9F\x98\x80\"}");

		// The same string stored in a value (kept as UTF-8) comes out the same.
		FString FromValue;
		auto ValueWriter = FCondensedFactory::Create(&FromValue);
		FJsonSerializer::Serialize(MakeShared<FJsonValueString>(Value), FString(), ValueWriter);
		EXPECT_EQ(FromValue.ToUtf8(), "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7F \xC3\xA9 \xF0\x9F\x98\x80\"");
	}

	TEST(JsonWriter, EscapesAtEveryPositionOfLongStrings)
	{
		// Plain runs are copied several characters at a time; a character that needs an escape
		// must be found wherever it falls in such a run.
		struct FSpecial
		{
			const char* Utf8;
			const char* Escaped;
		};
		// The last three entries expect their own bytes back, which guards against escaping too
		// much.
		const FSpecial Specials[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x01", "\\u0001"},
									 {"\x1F", "\\u001f"}, {"\x7F", "\x7F"}, {"\xC3\xA9", "\xC3\xA9"},
									 {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}};
		for (const FSpecial& Special : Specials)
		{
			// Positions 0 to 17 put up to 17 plain characters before the special one and leave at
			// least 7 after it.
			for (int32 Position = 0; Position < 18; ++Position)
			{
				const std::string Plain(24, 'a');
				const std::string Input = Plain.substr(0, Position) + Special.Utf8 + Plain.substr(Position);
				const std::string Expected = "\"" + Plain.substr(0, Position) + Special.Escaped + Plain.substr(Position) + "\"";
				const FString Text = FString::FromUtf8(Input);

				FString FromString;
				auto Writer = FCondensedFactory::Create(&FromString);
				// There is no Close here: the text has to be in the string as soon as the
				// top-level value is complete. The check below sends the same text through a
				// stored value instead.
				Writer->WriteValue(Text);
				EXPECT_EQ(FromString.ToUtf8(), Expected) << "position " << Position;

				EXPECT_EQ(WriteCondensed(MakeShared<FJsonValueString>(Text)), Expected) << "position " << Position;
			}
		}
	}

	TEST(JsonWriter, LongOutputCrossesTheWritersBlocks)
	{
		// Text much longer than the writer's block, as one string and as many small values.
		std::string Raw;
		std::string Escaped;
		for (int32 Index = 0; Index < 3000; ++Index)
		{
			// One round is 7 bytes raw and 9 escaped, so 3000 rounds give 27000 bytes between the
			// quotes, with escapes and a two-byte character falling at ever different offsets.
			Raw += "ab\"c\xC3\xA9\n";
			Escaped += "ab\\\"c\xC3\xA9\\n";
		}
		const FString Text = FString::FromUtf8(Raw);
		FString FromString;
		auto Writer = FCondensedFactory::Create(&FromString);
		Writer->WriteValue(Text);
		EXPECT_EQ(FromString.ToUtf8(), "\"" + Escaped + "\"");
		EXPECT_EQ(WriteCondensed(MakeShared<FJsonValueString>(Text)), "\"" + Escaped + "\"");

		TArray<TSharedPtr<FJsonValue>> Elements;
		for (int32 Index = 0; Index < 5000; ++Index)
		{
			TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
			Object->SetNumberField(TEXT("i"), Index);
			Object->SetStringField(TEXT("s"), TEXT("x\ty"));
			Elements.Add(MakeShared<FJsonValueObject>(Object));
		}
		const TSharedPtr<FJsonValue> Array = MakeShared<FJsonValueArray>(Elements);
		// Both layouts must read back as equal to the tree they came from, so a piece lost or
		// doubled between blocks would show up here.
		for (const std::string& Written : {WriteCondensed(Array), WritePretty(Array)})
		{
			const FParsed Back = ParseBytes(Written);
			ASSERT_TRUE(Back.bOk) << Back.Error;
			EXPECT_TRUE(FJsonValue::CompareEqual(Back.Value, Array));
		}
	}

	TEST(JsonWriter, NumbersAsIntegerTextOrShortestRoundTrip)
	{
		FString Out;
		TSharedRef<FCondensedWriter> Writer = FCondensedFactory::Create(&Out);
		Writer->WriteArrayStart();
		Writer->WriteValue(static_cast<int32>(-5));
		Writer->WriteValue(MAX_uint32);
		Writer->WriteValue(MIN_int64);
		Writer->WriteValue(MAX_uint64);
		// Integral doubles lose their fraction, so 100.0 is written as 100; the next value, -2^53,
		// is the largest magnitude that still gets plain integer text.
		Writer->WriteValue(100.0);
		Writer->WriteValue(-9007199254740992.0);
		Writer->WriteValue(0.1);
		Writer->WriteValue(1e300);
		Writer->WriteValue(1e20);
		Writer->WriteValue(123456789012345678901234.0);
		Writer->WriteValue(0.1f);
		// The literal is 2^24 + 1, which a float cannot hold, so it is already 16777216 before the
		// writer sees it.
		Writer->WriteValue(16777217.0f);
		Writer->WriteValue(std::numeric_limits<double>::quiet_NaN());
		Writer->WriteValue(-std::numeric_limits<double>::infinity());
		Writer->WriteValue(-0.0);
		Writer->WriteValue(-0.0f);
		Writer->WriteArrayEnd();
		ASSERT_TRUE(Writer->Close());
		// An integral double beyond 2^53 keeps an exponent so that it reads back as a double;
		// JSON has no spelling for NaN or infinity, so they become null.
		EXPECT_EQ(Out.ToUtf8(), "[-5,4294967295,-9223372036854775808,18446744073709551615,100,-9007199254740992,0.1,1e+300,"
								"1e+20,1.2345678901234569e+23,0.1,16777216,null,null,-0,-0]");

		const FParsed Back = ParseBytes(Out.ToUtf8());
		ASSERT_TRUE(Back.bOk) << Back.Error;
		// Indexes 9 and 14 count the WriteValue calls above; inserting a value earlier shifts
		// them.
		EXPECT_EQ(Back.Value->AsArray()[9]->AsNumber(), 123456789012345678901234.0);
		// Needs signbit because -0.0 compares equal to 0.0, so an ordinary comparison would miss a
		// lost sign.
		EXPECT_TRUE(std::signbit(Back.Value->AsArray()[14]->AsNumber()));
	}

	TEST(JsonWriter, MisuseMakesCloseFail)
	{
		// Runs the given calls on a fresh condensed writer and returns the result of Close, so one
		// case cannot affect the next.
		auto Closes = [](auto&& Write) {
			FString Out;
			TSharedRef<FCondensedWriter> Writer = FCondensedFactory::Create(&Out);
			Write(*Writer);
			return Writer->Close();
		};
		EXPECT_FALSE(Closes([](FJsonWriterBase&) {})) << "nothing written";
		EXPECT_FALSE(Closes([](FJsonWriterBase& W) { W.WriteObjectStart(); })) << "left open";
		EXPECT_FALSE(Closes([](FJsonWriterBase& W) {
			W.WriteObjectStart();
			W.WriteValue(1);
			W.WriteObjectEnd();
		})) << "value without a name in an object";
		EXPECT_FALSE(Closes([](FJsonWriterBase& W) {
			// The array is ended properly afterwards, so the wrong end must be remembered until
			// Close and not be made good by later calls.
			W.WriteArrayStart();
			W.WriteObjectEnd();
			W.WriteArrayEnd();
		})) << "mismatched end";
		EXPECT_FALSE(Closes([](FJsonWriterBase& W) {
			W.WriteObjectStart();
			W.WriteIdentifierPrefix(TEXT("a"));
			W.WriteObjectEnd();
		})) << "name without a value";
		EXPECT_FALSE(Closes([](FJsonWriterBase& W) {
			W.WriteValue(1);
			W.WriteValue(2);
		})) << "two top-level values";
		// The counterpart to the failures: a lone string is a complete document, which shows that
		// the helper can also return true.
		EXPECT_TRUE(Closes([](FJsonWriterBase& W) { W.WriteValue(TEXT("only")); }));
	}

	// Builds a chain of nested containers far deeper than any recursion could survive.
	TSharedPtr<FJsonValue> MakeDeepTree(int32 Depth)
	{
		TSharedPtr<FJsonValue> Value = MakeShared<FJsonValueNumber>(7);
		for (int32 Level = 0; Level < Depth; ++Level)
		{
			// Even levels wrap the value in an array and odd ones in an object, from the inside
			// out: a depth of 2 gives {"k":[7]}.
			if (Level % 2 == 0)
			{
				TArray<TSharedPtr<FJsonValue>> Elements;
				Elements.Add(MoveTemp(Value));
				Value = MakeShared<FJsonValueArray>(MoveTemp(Elements));
			}
			else
			{
				TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
				Object->SetField(TEXT("k"), Value);
				Value = MakeShared<FJsonValueObject>(Object);
			}
		}
		return Value;
	}

	TEST(JsonWriter, DeepTreesAreWrittenComparedAndReleasedWithoutRecursion)
	{
		// Must stay even: the size check below counts as many arrays as objects, and the prefix
		// check expects an object outermost.
		constexpr int32 Depth = 200000;
		TSharedPtr<FJsonValue> Tree = MakeDeepTree(Depth);
		// Built separately, so the two trees share no nodes and cannot be found equal just by
		// comparing pointers.
		TSharedPtr<FJsonValue> Same = MakeDeepTree(Depth);

		const std::string Text = WriteCondensed(Tree);
		// An array adds 2 characters, an object with its key adds 6, and the innermost 7 adds 1:
		// 100000 * 2 + 100000 * 6 + 1 = 800001.
		EXPECT_EQ(Text.size(), static_cast<SIZE_T>(Depth / 2 * 2 + Depth / 2 * 6 + 1));
		EXPECT_EQ(Text.substr(0, 8), "{\"k\":[{\"");
		EXPECT_TRUE(FJsonValue::CompareEqual(Tree, Same));

		// Dropping the last reference releases the whole chain. Destructors calling one another
		// through 200000 levels would crash the test rather than fail an expectation, so getting
		// past these two calls is the check.
		Tree.Reset();
		Same.Reset();
		SUCCEED() << "released without overflowing the stack";
	}
}
