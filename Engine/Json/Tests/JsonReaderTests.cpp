#include "JsonTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace JsonTest;

namespace
{
	struct FRoundTrip
	{
		const char* Input;
		// What the condensed writer gives back; null when it is the input itself.
		const char* Expected;
	};

	class JsonRoundTrip : public ::testing::TestWithParam<FRoundTrip>
	{
	};

	TEST_P(JsonRoundTrip, ParsesAndWritesBack)
	{
		const FRoundTrip& Case = GetParam();
		const FParsed Parsed = ParseBytes(Case.Input);
		ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
		EXPECT_EQ(WriteCondensed(Parsed.Value), Case.Expected ? Case.Expected : Case.Input);
	}

	INSTANTIATE_TEST_SUITE_P(
		Values, JsonRoundTrip,
		::testing::Values(
			// Escapes: the short forms, other control characters as \u00XX, "/" left alone.
			FRoundTrip{R"(["a\"b\\c","\b\f\n\r\t","\u0001\u001f\u007f","/"])", "[\"a\\\"b\\\\c\",\"\\b\\f\\n\\r\\t\",\"\\u0001\\u001f\x7f\",\"/\"]"},
			FRoundTrip{R"(["\/","\u00e9\u20ac","\ud83d\ude00"])", "[\"/\",\"\xC3\xA9\xE2\x82\xAC\",\"\xF0\x9F\x98\x80\"]"},
			FRoundTrip{"[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]", nullptr},
			// The last code point before the surrogates, in text long and short.
			FRoundTrip{"[\"\xED\x9F\xBF\",\"abcdefgh\xED\x9F\xBFijklmnop\xED\x9F\xBF\"]", nullptr},
			// Integers keep their exact 64-bit value.
			FRoundTrip{"[9223372036854775807,-9223372036854775808,18446744073709551615,4294967295,9007199254740993,0,-1]", nullptr},
			// Doubles: shortest form that reads back the same.
			FRoundTrip{"[0.1,-2.5,1e+300,1e-300,5e-324,1.7976931348623157e+308]", nullptr},
			// Negative zero stays negative, however it is spelled or underflows.
			FRoundTrip{"[1E2,1.0,-0,0.10,1e-7,123456789012345678901234567890.0,1e-400,-2.5e-400,-0.0,0]", "[100,1,-0,0.1,1e-07,1.2345678901234568e+29,0,-0,-0,0]"},
			// Exactly rounded near the ends of the range.
			FRoundTrip{"[1.7976931348623158e308,17976931348623157e292,2.2250738585072011e-308,4.9e-324]", "[1.7976931348623157e+308,1.7976931348623157e+308,2.225073858507201e-308,5e-324]"},
			FRoundTrip{"[{},[],{\"a\":[]},[[{}]],true,false,null]", nullptr},
			// Fields stay in document order, nested ones too.
			FRoundTrip{"{\"z\":1,\"a\":{\"y\":true,\"b\":null},\"m\":[3,2,1]}", nullptr},
			FRoundTrip{" \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : \"\" } \r\n", "{\"a\":[1,2],\"b\":\"\"}"},
			// Any value may stand at the top.
			FRoundTrip{"\"text\"", nullptr}, FRoundTrip{"42", nullptr}, FRoundTrip{"null", nullptr}, FRoundTrip{"[]", nullptr}));

	TEST(JsonReader, KeepsIntegersExact)
	{
		const FParsed Parsed = ParseBytes("[9223372036854775807,-9223372036854775808,18446744073709551615,4294967295]");
		ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
		const TArray<TSharedPtr<FJsonValue>>& Numbers = Parsed.Value->AsArray();
		int64 Max64 = 0, Min64 = 0;
		uint64 MaxU64 = 0;
		uint32 MaxU32 = 0;
		EXPECT_TRUE(Numbers[0]->TryGetNumber(Max64));
		EXPECT_TRUE(Numbers[1]->TryGetNumber(Min64));
		EXPECT_TRUE(Numbers[2]->TryGetNumber(MaxU64));
		EXPECT_TRUE(Numbers[3]->TryGetNumber(MaxU32));
		EXPECT_EQ(Max64, MAX_int64);
		EXPECT_EQ(Min64, MIN_int64);
		EXPECT_EQ(MaxU64, MAX_uint64);
		EXPECT_EQ(MaxU32, MAX_uint32);
	}

	struct FMalformed
	{
		std::string Input;
		const char* Description;
		int64 Offset;
	};

	class JsonMalformed : public ::testing::TestWithParam<FMalformed>
	{
	};

	TEST_P(JsonMalformed, FailsWithDescriptionAndOffset)
	{
		const FMalformed& Case = GetParam();
		const FParsed Parsed = ParseBytes(Case.Input);
		ASSERT_FALSE(Parsed.bOk);
		EXPECT_EQ(Parsed.Value, nullptr);
		EXPECT_EQ(Parsed.ErrorOffset, Case.Offset);
		EXPECT_EQ(Parsed.Error, std::string(Case.Description) + " at offset " + std::to_string(Case.Offset));
	}

	INSTANTIATE_TEST_SUITE_P(
		Inputs, JsonMalformed,
		::testing::Values(
			FMalformed{"", "No JSON value in the input (it is empty or blank)", 0},
			FMalformed{" \r\n\t", "No JSON value in the input (it is empty or blank)", 4},
			FMalformed{"{\"a\":1", "Unexpected end of input", 6},
			FMalformed{"[1,2", "Unexpected end of input", 4},
			FMalformed{"{\"a\":\"abc", "Unexpected end of input", 9},
			FMalformed{"[1,]", "Trailing comma", 2},
			FMalformed{"{\"a\":1 , }", "Trailing comma", 7},
			FMalformed{"[1] x", "Unexpected text after the JSON value", 4},
			FMalformed{"{}{}", "Unexpected text after the JSON value", 2},
			FMalformed{std::string("{}\0x", 4), "Unexpected text after the JSON value", 2},
			FMalformed{"[\xFF]", "Invalid UTF-8", 1},
			FMalformed{"[\"a\xC3\x28\"]", "Invalid UTF-8", 3},
			FMalformed{"[\"\xED\xA0\x80\"]", "Invalid UTF-8", 2},
			FMalformed{"[\"\xC0\xAF\"]", "Invalid UTF-8", 2},
			FMalformed{"[\"\xF4\x90\x80\x80\"]", "Invalid UTF-8", 2},
			FMalformed{"[\"ok\", \"\xE2\x82", "Invalid UTF-8", 8},
			FMalformed{R"(["\ud800"])", "Unpaired surrogate in a \\u escape", 2},
			FMalformed{R"(["ab\ud800\u0041"])", "Unpaired surrogate in a \\u escape", 4},
			FMalformed{R"(["x\n\udc00"])", "Unpaired surrogate in a \\u escape", 5},
			FMalformed{R"({"\udfff":1})", "Unpaired surrogate in a \\u escape", 2},
			// Past a first word of plain or non-ASCII text, and after a near miss (U+D7FF).
			FMalformed{R"(["abcdefghijklmnop\udc00"])", "Unpaired surrogate in a \\u escape", 18},
			FMalformed{"[\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x97\xA5\\udc00\"]", "Unpaired surrogate in a \\u escape", 14},
			FMalformed{"[\"\xED\x9F\xBF" "abcdefghij\\udc00\"]", "Unpaired surrogate in a \\u escape", 15},
			FMalformed{"[18446744073709551616]", "Integer outside the 64-bit range", 1},
			FMalformed{"[0, -9223372036854775809]", "Integer outside the 64-bit range", 4},
			FMalformed{"[1e400]", "Number outside the range of a double", 1},
			FMalformed{"[10e308]", "Number outside the range of a double", 1},
			FMalformed{"[2, 1.8e308]", "Number outside the range of a double", 4},
			FMalformed{"[-100000000000000000000000000000000e290]", "Number outside the range of a double", 1},
			FMalformed{"[NaN]", "Invalid value", 1},
			FMalformed{"[Infinity]", "Invalid value", 1},
			FMalformed{"[01]", "Expected ',' or ']' after an array element", 2},
			FMalformed{"[1.]", "Expected digits after the decimal point", 3},
			FMalformed{"[1e+]", "Expected digits in the exponent", 4},
			FMalformed{"{\"a\" 1}", "Expected ':' after a field name", 5},
			FMalformed{"{a:1}", "Expected a field name in double quotes", 1},
			FMalformed{"{\"a\":1 \"b\":2}", "Expected ',' or '}' after an object field", 7},
			FMalformed{"[\"a\x01\"]", "Unescaped control character in a string", 3},
			FMalformed{R"(["\x"])", "Invalid escape in a string", 2},
			FMalformed{R"(["\u12G4"])", "Invalid \\u escape (four hex digits expected)", 2},
			FMalformed{"[tru]", "Invalid value", 4}));

	TEST(JsonReader, LimitsNestingWithoutExhaustingTheStack)
	{
		const int32 Limit = FJsonReader::MaxDepth;
		const FParsed AtLimit = ParseBytes(std::string(Limit, '[') + std::string(Limit, ']'));
		EXPECT_TRUE(AtLimit.bOk) << AtLimit.Error;

		const FParsed OverLimit = ParseBytes(std::string(Limit + 1, '[') + std::string(Limit + 1, ']'));
		EXPECT_FALSE(OverLimit.bOk);
		EXPECT_EQ(OverLimit.Error, "Containers nested too deeply at offset " + std::to_string(Limit));

		std::string DeepObjects;
		for (int32 Index = 0; Index < 100000; ++Index)
		{
			DeepObjects += "{\"a\":";
		}
		const FParsed Objects = ParseBytes(DeepObjects);
		EXPECT_FALSE(Objects.bOk);
		EXPECT_EQ(Objects.ErrorOffset, 5 * Limit);

		const FParsed Arrays = ParseBytes(std::string(100000, '[') + std::string(100000, ']'));
		EXPECT_FALSE(Arrays.bOk);
		EXPECT_EQ(Arrays.ErrorOffset, Limit);
	}

	TEST(JsonReader, TopLevelKindIsChecked)
	{
		TSharedPtr<FJsonObject> Object;
		TSharedRef<FJsonReader> ArrayText = TJsonReaderFactory<>::Create(TEXT("  [1]"));
		EXPECT_FALSE(FJsonSerializer::Deserialize(ArrayText, Object));
		EXPECT_EQ(ArrayText->GetErrorMessage().ToUtf8(), "Expected an object at the top level but found an array at offset 2");
		EXPECT_EQ(Object, nullptr);

		TArray<TSharedPtr<FJsonValue>> Array;
		Array.Add(MakeShared<FJsonValueNull>());
		TSharedRef<FJsonReader> ObjectText = TJsonReaderFactory<>::Create(TEXT("{}"));
		EXPECT_FALSE(FJsonSerializer::Deserialize(ObjectText, Array));
		EXPECT_EQ(ObjectText->GetErrorMessage().ToUtf8(), "Expected an array at the top level but found an object at offset 0");
		EXPECT_EQ(Array.Num(), 1) << "a failed parse leaves the output alone";

		EXPECT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(TEXT("[1,\"a\"]")), Array));
		ASSERT_EQ(Array.Num(), 2);
		EXPECT_EQ(Array[1]->AsString().ToUtf8(), "a");
	}

	TEST(JsonReader, TextInputIsConvertedOnce)
	{
		// Non-BMP text in an FString goes through UTF-8 and back unchanged; a lone surrogate
		// in it cannot be represented and fails the parse.
		FString Text = FString::FromUtf8("{\"k\xC3\xA9y\":\"\xF0\x9F\x98\x80\"}");
		TSharedPtr<FJsonObject> Object;
		ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Object));
		EXPECT_EQ(Object->GetStringField(FString::FromUtf8("k\xC3\xA9y")).ToUtf8(), "\xF0\x9F\x98\x80");

		FString Lone = TEXT("[\"a");
		Lone += static_cast<TCHAR>(0xD800);
		Lone += TEXT("\"]");
		TSharedRef<FJsonReader> Reader = TJsonReaderFactory<>::Create(Lone);
		TSharedPtr<FJsonValue> Value;
		EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Value));
		EXPECT_EQ(Reader->GetErrorMessage().ToUtf8(), "Unpaired surrogate in the text at offset 3");
	}

	TEST(JsonReader, ValuesOutliveTheirDocumentAndReader)
	{
		// A document's values share memory; whatever part is kept must stay whole after the
		// rest, and the reader, are gone.
		TSharedPtr<FJsonValue> Name;
		TSharedPtr<FJsonObject> Inner;
		{
			const FParsed Parsed = ParseBytes(R"({"list":[{"name":"a longer string than any inline buffer"},2],"inner":{"k":[true,"v"]}})");
			ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
			Name = Parsed.Value->AsObject()->GetArrayField(TEXT("list"))[0]->AsObject()->TryGetField(TEXT("name"));
			Inner = Parsed.Value->AsObject()->GetObjectField(TEXT("inner"));
		}
		ASSERT_TRUE(Name.IsValid());
		EXPECT_EQ(Name->AsString().ToUtf8(), "a longer string than any inline buffer");
		Name.Reset();
		EXPECT_EQ(WriteCondensed(MakeShared<FJsonValueObject>(Inner)), R"({"k":[true,"v"]})");
	}

	TEST(JsonReader, RepeatedNamesAndStringsReadBackExactly)
	{
		// Names and strings that recur across a document's records, differing only in case or
		// length, or so many distinct names that not all are kept for reuse: each field and
		// value reads back exactly as written, and kept values stay whole after the document.
		std::string Doc = "[";
		for (int32 Record = 0; Record < 300; ++Record)
		{
			Doc += Record ? ",{" : "{";
			Doc += "\"id\":\"id-" + std::to_string(Record % 7) + "\",";
			Doc += Record % 2 ? "\"Name\":\"abc\"," : "\"NAME\":\"ABC\",";
			Doc += "\"tag\":\"\",\"long\":\"" + std::string(60 + Record % 3, 'x') + "\",";
			Doc += "\"unique " + std::to_string(Record * 11) + "\":" + std::to_string(Record) + "}";
		}
		Doc += "]";

		TSharedPtr<FJsonValue> Kept;
		std::string Written;
		{
			const FParsed Parsed = ParseBytes(Doc);
			ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
			Written = WriteCondensed(Parsed.Value);
			Kept = Parsed.Value->AsArray()[5]->AsObject()->TryGetField(TEXT("id"));
		}
		EXPECT_EQ(Written, Doc);
		EXPECT_EQ(Kept->AsString(), TEXT("id-5"));

		// Many more distinct names than a document keeps for reuse.
		std::string Wide = "{";
		for (int32 Field = 0; Field < 5000; ++Field)
		{
			Wide += (Field ? ",\"" : "\"") + std::string(Field % 2 ? "k" : "K") + std::to_string(Field) + "\":\"v" + std::to_string(Field % 10) + "\"";
		}
		Wide += "}";
		const FParsed Parsed = ParseBytes(Wide);
		ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
		EXPECT_EQ(WriteCondensed(Parsed.Value), Wide);
		EXPECT_EQ(Parsed.Value->AsObject()->GetStringField(TEXT("k4999")), TEXT("v9"));
	}

	TEST(JsonReader, RepeatedNumbersReadBackExactly)
	{
		// Equal numbers recur across records; numbers with the same bits but another form
		// (-1 and 2^64-1, 1.0 and the integer of its bits, 0 and -0) must stay apart, and more
		// distinct numbers than a document keeps for reuse still read back exactly.
		const std::string Pairs = "[-1,18446744073709551615,1.0,4607182418800017408,0,-0,-0.0,-2,2.5,1e300,-9223372036854775808]";
		const std::string PairsWritten = "[-1,18446744073709551615,1,4607182418800017408,0,-0,-0,-2,2.5,1e+300,-9223372036854775808]";
		std::string Doc = "[";
		std::string Expected = "[";
		for (int32 Record = 0; Record < 3000; ++Record)
		{
			const std::string Sep = Record ? "," : "";
			const std::string Distinct = std::to_string(Record * 7919 + 100000) + "," + std::to_string(Record) + ".25";
			Doc += Sep + "[" + Distinct + "," + Pairs.substr(1, Pairs.size() - 2) + "]";
			Expected += Sep + "[" + Distinct + "," + PairsWritten.substr(1, PairsWritten.size() - 2) + "]";
		}
		Doc += "]";
		Expected += "]";

		TSharedPtr<FJsonValue> Kept;
		{
			const FParsed Parsed = ParseBytes(Doc);
			ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
			EXPECT_EQ(WriteCondensed(Parsed.Value), Expected);
			const TArray<TSharedPtr<FJsonValue>>& Last = Parsed.Value->AsArray().Last()->AsArray();
			int64 MinusOne = 0;
			uint64 Max = 0;
			EXPECT_TRUE(Last[2]->TryGetNumber(MinusOne));
			EXPECT_EQ(MinusOne, -1);
			EXPECT_FALSE(Last[3]->TryGetNumber(MinusOne));
			EXPECT_TRUE(Last[3]->TryGetNumber(Max));
			EXPECT_EQ(Max, MAX_uint64);
			EXPECT_TRUE(std::signbit(Last[7]->AsNumber()));
			EXPECT_FALSE(std::signbit(Last[6]->AsNumber()));
			Kept = Last[11];
		}
		EXPECT_EQ(Kept->AsNumber(), 1e300);
	}

	TEST(JsonReader, SharedValuesCountEachHolderOnce)
	{
		// Values a document shares (null, the booleans, small integers, repeated strings and
		// numbers) are counted in batches while it is read. Once the read is over, whether it
		// succeeded or failed part way, each holder counts once, so a value goes with its last.
		const FParsed Probe = ParseBytes("[null,true,false,7]");
		ASSERT_TRUE(Probe.bOk) << Probe.Error;
		auto CountsOfProbe = [&Probe]
		{
			std::vector<int32> Counts;
			for (const TSharedPtr<FJsonValue>& Value : Probe.Value->AsArray())
			{
				Counts.push_back(Value.GetSharedReferenceCount());
			}
			return Counts;
		};
		const std::vector<int32> Before = CountsOfProbe();

		// More holders than one batch covers.
		constexpr int32 Records = 3000;
		std::string Doc = "[";
		for (int32 Record = 0; Record < Records; ++Record)
		{
			Doc += std::string(Record ? "," : "") + "[null,true,false,7,\"repeated\",2.5]";
		}
		Doc += "]";
		{
			const FParsed Parsed = ParseBytes(Doc);
			ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
			const std::vector<int32> During = CountsOfProbe();
			for (SIZE_T Index = 0; Index < Before.size(); ++Index)
			{
				EXPECT_EQ(During[Index], Before[Index] + Records) << Index;
			}
			const TArray<TSharedPtr<FJsonValue>>& First = Parsed.Value->AsArray()[0]->AsArray();
			EXPECT_EQ(First[4].GetSharedReferenceCount(), Records);
			EXPECT_EQ(First[5].GetSharedReferenceCount(), Records);
			EXPECT_TRUE(First[4].Get() == Parsed.Value->AsArray().Last()->AsArray()[4].Get());
		}
		EXPECT_EQ(CountsOfProbe(), Before);

		const FParsed Failed = ParseBytes(Doc.substr(0, Doc.size() - 1) + ",]");
		EXPECT_FALSE(Failed.bOk);
		EXPECT_EQ(CountsOfProbe(), Before);
	}

	TEST(JsonReader, ParsedObjectsChangeAndMoveLikeAnyOther)
	{
		// A parsed object's fields live in its document's memory; changing the object, or
		// moving its fields out, must leave that memory behind, whatever the object's size and
		// whether its document is still there.
		for (const int32 Fields : {3, 20, 40})
		{
			SCOPED_TRACE(Fields);
			std::string Doc = "{\"objects\":[";
			for (int32 Object = 0; Object < 4; ++Object)
			{
				Doc += Object ? ",{" : "{";
				for (int32 Field = 0; Field < Fields; ++Field)
				{
					Doc += (Field ? ",\"f" : "\"f") + std::to_string(Field) + "\":\"value " + std::to_string(Object * 100 + Field) + "\"";
				}
				Doc += "}";
			}
			Doc += "]}";
			TSharedPtr<FJsonObject> Grown;
			TSharedPtr<FJsonObject> Trimmed;
			TMap<FString, TSharedPtr<FJsonValue>> Taken;
			FJsonObject Copied;
			{
				const FParsed Parsed = ParseBytes(Doc);
				ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
				const TArray<TSharedPtr<FJsonValue>>& Objects = Parsed.Value->AsObject()->GetArrayField(TEXT("objects"));
				Grown = Objects[0]->AsObject();
				Trimmed = Objects[1]->AsObject();
				Taken = MoveTemp(Objects[2]->AsObject()->Values);
				Copied = *Objects[3]->AsObject();
				for (int32 Field = 0; Field < 50; ++Field)
				{
					Grown->SetStringField(FString::Printf(TEXT("added%d"), Field), TEXT("new"));
				}
				Trimmed->RemoveField(TEXT("f1"));
				Trimmed->SetStringField(TEXT("F0"), TEXT("replaced"));
				EXPECT_EQ(Objects[2]->AsObject()->Values.Num(), 0);
			}
			EXPECT_EQ(Grown->Values.Num(), Fields + 50);
			EXPECT_EQ(Trimmed->Values.Num(), Fields - 1);
			ASSERT_EQ(Taken.Num(), Fields);
			EXPECT_EQ(Copied.Values.Num(), Fields);
			for (int32 Field = 0; Field < Fields; ++Field)
			{
				const FString Name = FString::Printf(TEXT("F%d"), Field);
				EXPECT_EQ(Grown->GetStringField(Name), FString::Printf(TEXT("value %d"), Field));
				EXPECT_EQ(Trimmed->GetStringField(Name), Field == 0 ? FString(TEXT("replaced")) : Field == 1 ? FString() : FString::Printf(TEXT("value %d"), 100 + Field));
				EXPECT_EQ(Taken.FindChecked(Name)->AsString(), FString::Printf(TEXT("value %d"), 200 + Field));
				EXPECT_EQ(Copied.GetStringField(Name), FString::Printf(TEXT("value %d"), 300 + Field));
			}
			EXPECT_EQ(Grown->GetStringField(TEXT("added49")), TEXT("new"));
			Taken.Add(TEXT("more"), MakeShared<FJsonValueNull>());
			EXPECT_TRUE(Taken.FindChecked(TEXT("MORE"))->IsNull());
		}
	}

	TEST(JsonReader, InnerValueKeepsALargeDocumentAlive)
	{
		// A document large enough to take many blocks of memory (long strings among short
		// ones): values kept from its start, middle and end stay whole after the root is gone,
		// and go with the last of them (leaks and stale reads show under the sanitizers).
		std::string Doc = "{\"items\":[";
		for (int32 Item = 0; Item < 20000; ++Item)
		{
			Doc += Item ? ",{" : "{";
			Doc += "\"n\":" + std::to_string(Item) + ",\"s\":\"" + std::string(Item % 500 == 0 ? 3000 : 5 + Item % 30, 'a' + Item % 26) + "\"}";
		}
		Doc += "]}";
		TArray<TSharedPtr<FJsonObject>> Kept;
		{
			const FParsed Parsed = ParseBytes(Doc);
			ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
			const TArray<TSharedPtr<FJsonValue>>& Items = Parsed.Value->AsObject()->GetArrayField(TEXT("items"));
			ASSERT_EQ(Items.Num(), 20000);
			for (int32 Item : {0, 10000, 19500, 19999})
			{
				Kept.Add(Items[Item]->AsObject());
			}
		}
		int32 Index = 0;
		for (int32 Item : {0, 10000, 19500, 19999})
		{
			const TSharedPtr<FJsonObject> Object = Kept[Index];
			Kept[Index++].Reset();
			EXPECT_EQ(Object->GetIntegerField(TEXT("n")), Item);
			EXPECT_EQ(Object->GetStringField(TEXT("s")).ToUtf8(), std::string(Item % 500 == 0 ? 3000 : 5 + Item % 30, 'a' + Item % 26));
		}
	}

	TEST(JsonReader, ATreeMixingDocumentsReleasesEachWithItsLastValue)
	{
		// Values of three documents interleaved in one tree (and one document's value in two
		// trees): freeing a tree gives each document back what it held of it, whatever the
		// order, and a document goes with the last of its values (the sanitizers see the rest).
		TArray<TSharedPtr<FJsonValue>> Elements[3];
		TSharedPtr<FJsonValue> Roots[3];
		for (int32 Doc = 0; Doc < 3; ++Doc)
		{
			std::string Text = "[";
			for (int32 Item = 0; Item < 300; ++Item)
			{
				Text += (Item ? ",{\"d" : "{\"d") + std::to_string(Doc) + "\":[" + std::to_string(Item * 7919) + ",\"s" + std::to_string(Item) + "\"]}";
			}
			Text += "]";
			const FParsed Parsed = ParseBytes(Text);
			ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
			Roots[Doc] = Parsed.Value;
			Elements[Doc] = Parsed.Value->AsArray();
		}
		TArray<TSharedPtr<FJsonValue>> Mixed;
		for (int32 Item = 0; Item < 300; ++Item)
		{
			Mixed.Add(Elements[Item % 3][Item]);
			Mixed.Add(Elements[(Item + 1) % 3][Item]);
		}
		TSharedPtr<FJsonObject> Holder = MakeShared<FJsonObject>();
		Holder->SetArrayField(TEXT("mixed"), MoveTemp(Mixed));
		TSharedPtr<FJsonObject> Other = MakeShared<FJsonObject>();
		Other->SetField(TEXT("one"), Elements[2][299]);
		for (int32 Doc = 0; Doc < 3; ++Doc)
		{
			Elements[Doc].Empty();
			Roots[Doc].Reset();
		}
		EXPECT_EQ(WriteCondensed(Holder->GetArrayField(TEXT("mixed"))[1]), "{\"d1\":[0,\"s0\"]}");
		Holder.Reset();
		EXPECT_EQ(WriteCondensed(MakeShared<FJsonValueObject>(Other)), "{\"one\":{\"d2\":[2367781,\"s299\"]}}");
	}

	TEST(JsonReader, RepeatedFieldNameKeepsFirstPlaceAndTakesTheLastOne)
	{
		// Field names compare as FString map keys do, ignoring case; the later field replaces
		// the earlier one (name and value) in its place.
		const TSharedPtr<FJsonObject> Object = ParseObject("{\"a\":1,\"b\":2,\"A\":3}");
		ASSERT_TRUE(Object.IsValid());
		EXPECT_EQ(Object->Values.Num(), 2);
		EXPECT_EQ(WriteCondensed(MakeShared<FJsonValueObject>(Object)), "{\"A\":3,\"b\":2}");

		// Repeats of every kind of name, in objects small and big, and between objects whose
		// names are all distinct (read without comparing them).
		const std::string Long(70, 'n');
		std::string Big = "{";
		std::string BigWritten = "{";
		for (int32 Field = 0; Field < 40; ++Field)
		{
			Big += "\"f" + std::to_string(Field) + "\":" + std::to_string(Field) + ",";
			BigWritten += "\"" + std::string(Field == 7 ? "F" : "f") + std::to_string(Field) + "\":" + std::to_string(Field == 7 ? 99 : Field) + ",";
		}
		Big += "\"F7\":99}";
		BigWritten.back() = '}';
		struct FCase
		{
			std::string Input;
			std::string Written;
		};
		const FCase Cases[] = {
			{R"({"a":1,"a":2})", R"({"a":2})"},
			{R"({"id":1,"name":2,"ID":3,"Name":4,"x":5})", R"({"ID":3,"Name":4,"x":5})"},
			// A nested object's names do not count as the outer object's, nor the other way.
			{R"({"a":1,"b":{"a":2,"c":3,"A":4},"A":5})", R"({"A":5,"b":{"A":4,"c":3}})"},
			{R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"b":6,"a":7},{"a":8,"b":9}])", R"([{"a":1,"b":2},{"b":3,"a":4},{"a":7,"b":6},{"a":8,"b":9}])"},
			// Names too long to be kept for reuse, alone and beside kept ones.
			{"{\"" + Long + "\":1,\"k\":2,\"" + Long + "\":3}", "{\"" + Long + "\":3,\"k\":2}"},
			{Big, BigWritten},
		};
		for (const FCase& Case : Cases)
		{
			const FParsed Parsed = ParseBytes(Case.Input);
			ASSERT_TRUE(Parsed.bOk) << Case.Input << ": " << Parsed.Error;
			EXPECT_EQ(WriteCondensed(Parsed.Value), Case.Written) << Case.Input;
		}
	}
}

namespace
{
	// Documents of strings padded to odd total sizes, so that the reader's memory is carved at
	// every alignment and runs out at every offset near the ends of its blocks.
	std::string StringsDocument(int32 Strings, int32 StringLength, int32 Blanks)
	{
		std::string Doc = "[";
		for (int32 Index = 0; Index < Strings; ++Index)
		{
			Doc += Index ? ",\"" : "\"";
			Doc.append(StringLength, 'a');
			Doc += '"';
		}
		Doc += ']';
		Doc.append(Blanks, ' ');
		return Doc;
	}

	TEST(JsonReader, ParsesDocumentsOfEverySizeAroundMemoryBlockEnds)
	{
		// The case once found by fuzzing: 514 bytes.
		{
			const std::string Doc = StringsDocument(15, 17, 213);
			ASSERT_EQ(Doc.size(), 514u);
			const FParsed Parsed = ParseBytes(Doc);
			ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
			EXPECT_EQ(Parsed.Value->AsArray().Num(), 15);
		}
		for (int32 StringLength : {1, 3, 5, 7, 9, 17, 31, 63})
		{
			for (int32 Strings : {1, 7, 15, 40, 200})
			{
				for (int32 Blanks = 0; Blanks < 600; Blanks += 37)
				{
					const std::string Doc = StringsDocument(Strings, StringLength, Blanks);
					const FParsed Parsed = ParseBytes(Doc);
					ASSERT_TRUE(Parsed.bOk) << Doc.size() << ": " << Parsed.Error;
					ASSERT_EQ(Parsed.Value->AsArray().Num(), Strings) << Doc.size();
					ASSERT_EQ(Parsed.Value->AsArray()[Strings - 1]->AsString().Len(), StringLength);
				}
			}
		}
		// Text around a page's size: carved across page bounds up to it, a heap block past it.
		for (int32 StringLength : {2000, 4070, 4079, 4080, 4096, 5000})
		{
			for (int32 Strings : {1, 3, 40})
			{
				const std::string Doc = StringsDocument(Strings, StringLength, 0);
				const FParsed Parsed = ParseBytes(Doc);
				ASSERT_TRUE(Parsed.bOk) << Doc.size() << ": " << Parsed.Error;
				ASSERT_EQ(Parsed.Value->AsArray().Num(), Strings) << Doc.size();
				for (const TSharedPtr<FJsonValue>& Element : Parsed.Value->AsArray())
				{
					ASSERT_EQ(Element->AsString(), FString(std::string(StringLength, 'a').c_str())) << StringLength;
				}
			}
		}
	}
}

namespace
{
	TEST(JsonReader, EveryDocumentReadsAsItsParserAloneReadsIt)
	{
		// Well-formed documents are read in one pass of the reader's own, which gives the rest
		// to the parser: whichever way a document goes, the value or the error is the same.
		std::vector<std::string> Documents = {
			// Integers at the ends of 64 bits and one past, twenty digits, negative zero.
			"[0,-0,7,-7,1023,1024,9223372036854775807,9223372036854775808,-9223372036854775808,-9223372036854775809]",
			"[18446744073709551615,18446744073709551616,12345678901234567890,99999999999999999999,100000000000000000000]",
			// Doubles, exponents around where the parser starts to refuse, long and underflowing.
			"[1.5,-0.0,1E2,1e+2,2.5e-3,0.1e1,1e280,1e281,1e308,1e309,1e-400,-1e-400,5e-324]",
			"[0.1234567890123456789012345678901234567890123456789012345678901234567890,12345678901234567890.5]",
			"[123456789012345678901234567890.0,17976931348623157e292,1.7976931348623158e308]",
			"[1.,1e,1e+,-,-a,+1,.5,01,-01,1.5e3e]",
			// Escapes of every kind, pairs and lone halves, a zero unit, an escaped key.
			R"(["\"\\\/\b\f\n\r\t","\u0000","\u00e9\u20ac\ud83d\ude00","a\u0041b",{"k\u00e9y":1,"\u0000":2}])",
			R"(["\ud800"])", R"(["\ud800\u0041"])", R"(["\udc00"])", R"(["\ud83dx"])", R"(["\u12G4"])", R"(["\x"])",
			// Non-ASCII text in strings and names; invalid UTF-8 inside a string and outside.
			"{\"Gr\xC3\xB6\xC3\x9F" "e\":\"\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x8E\xAE " + std::string(40, 'a') + "\xC3\xA9\"}",
			"[\"ok\xC3\"]", "[\"\xED\xA0\x80\"]", "[\"a\"]\xFF", "[\xC3\xA9]",
			// Control characters and zero bytes inside and outside strings.
			"[\"a\x01\"]", std::string("[\"a\0b\"]", 7), std::string("[1]\0", 4), std::string("[1,\0 2]", 7),
			// Literals, blanks, structure errors, text after the value.
			" \t\r\n[ true , false , null ] \r\n", "[tru]", "[nulls]", "[1] x", "{}{}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[1 2]", "", "   ",
			// Repeated names, in case too, in objects whose names change order (a guess from the
			// object before misses) or run past the names guessed.
			R"([{"a":1,"b":2},{"b":1,"a":2},{"a":1,"B":2,"A":3},{"a":{"a":1,"A":2},"b":[{"x":1},{"y":2},{"x":3,"y":4}]}])",
		};
		std::string Wide = "[";
		for (int32 Record = 0; Record < 4; ++Record)
		{
			Wide += Record ? ",{" : "{";
			for (int32 Field = 0; Field < 45; ++Field)
			{
				Wide += (Field ? ",\"f" : "\"f") + std::to_string((Field * (Record + 1)) % 45) + "\":\"v" + std::to_string(Field % 3) + "\"";
			}
			Wide += "}";
		}
		Documents.push_back(Wide + "]");
		// Nesting up to the limit and one past, in arrays and objects.
		for (const int32 Depth : {64, 65, 512, 513})
		{
			Documents.push_back(std::string(Depth, '[') + std::string(Depth, ']'));
			std::string Objects;
			for (int32 Level = 0; Level < Depth; ++Level)
			{
				Objects += "{\"a\":";
			}
			Documents.push_back(Objects + "1" + std::string(Depth, '}'));
		}
		for (const std::string& Document : Documents)
		{
			EXPECT_EQ(CompareReadings(Document), "") << Document.substr(0, 200);
		}
	}

	TEST(JsonReader, FieldNamesKeptFromAReleasedDocumentStayWhole)
	{
		// A document's field names share storage, given back in batches when it is released;
		// names copied out of it stay whole, and changing one changes no other.
		std::string Doc = "[";
		for (int32 Record = 0; Record < 700; ++Record)
		{
			Doc += Record ? ",{" : "{";
			for (int32 Field = 0; Field < 40; ++Field)
			{
				Doc += (Field ? ",\"name" : "\"name") + std::to_string(Field) + "\":" + std::to_string(Record);
			}
			Doc += "}";
		}
		Doc += "]";
		TArray<FString> Kept;
		{
			const FParsed Parsed = ParseBytes(Doc);
			ASSERT_TRUE(Parsed.bOk) << Parsed.Error;
			for (const int32 Record : {0, 350, 699})
			{
				for (const auto& Field : Parsed.Value->AsArray()[Record]->AsObject()->Values)
				{
					Kept.Add(Field.Key);
				}
			}
		}
		ASSERT_EQ(Kept.Num(), 120);
		Kept[0] += TEXT("!");
		EXPECT_EQ(Kept[0], TEXT("name0!"));
		for (int32 Index = 1; Index < Kept.Num(); ++Index)
		{
			EXPECT_TRUE(Kept[Index].Equals(FString::Printf(TEXT("name%d"), Index % 40), ESearchCase::CaseSensitive)) << Index;
		}
	}
}
