/*
 * Exercises GConfig by loading ini text under one config name and reading it back through typed
 * getters. Each LoadFromString or LoadFile call adds a layer over what the name already holds, so
 * call order decides which value wins. The fixture clears that name after each test, because
 * GConfig is shared and leftovers would act as a lower layer for the next test.
 */
#include "CoreTestSupport.h"

namespace
{
	const FString TestIni = TEXT("ConfigTests.ini");

	class ConfigTest : public ::testing::Test
	{
	protected:
		void TearDown() override { GConfig->Clear(TestIni); }
	};

	TEST_F(ConfigTest, LayersOverrideKeysAndKeepTheRest)
	{
		GConfig->LoadFromString(TestIni, TEXT(
			"[OnlineSubsystemKovo.OnlineIdentityKovo]\n"
			"LoginUrl=/login\n"
			"LogoutUrl=/logout\n"
			"+ServicePermissions=(Name=A)\n"
			"+ServicePermissions=(Name=B)\n"
			"[OnlineSubsystemKovo.OnlineIdentityKovo VostrelDev]\n"
			"LoginUrl=/dev/login\n"));
		// The second layer is written in another case, so merging must ignore case. Starting from
		// A, B it removes A, adds C, then adds B again; + skips a value already present, so the
		// result is B, C and not B, C, B.
		GConfig->LoadFromString(TestIni, TEXT(
			"[onlinesubsystemkovo.onlineidentitykovo]\n"
			"loginurl=/v2/login\n"
			"-ServicePermissions=(Name=A)\n"
			"+ServicePermissions=(Name=C)\n"
			"+ServicePermissions=(Name=B)\n"));

		FString Value;
		EXPECT_TRUE(GConfig->GetString(TEXT("OnlineSubsystemKovo.OnlineIdentityKovo"), TEXT("LoginUrl"), Value, TestIni));
		EXPECT_EQ(Value, FString(TEXT("/v2/login")));
		EXPECT_TRUE(GConfig->GetString(TEXT("OnlineSubsystemKovo.OnlineIdentityKovo"), TEXT("LogoutUrl"), Value, TestIni));
		EXPECT_EQ(Value, FString(TEXT("/logout")));
		EXPECT_TRUE(GConfig->GetString(TEXT("OnlineSubsystemKovo.OnlineIdentityKovo VostrelDev"), TEXT("LoginUrl"), Value, TestIni));
		EXPECT_EQ(Value, FString(TEXT("/dev/login")));
		// The text after the space makes this a section of its own, which the second layer left
		// untouched.
		EXPECT_TRUE(GConfig->DoesSectionExist(TEXT("OnlineSubsystemKovo.OnlineIdentityKovo vostreldev"), TestIni));

		TArray<FString> Permissions;
		ASSERT_EQ(GConfig->GetArray(TEXT("OnlineSubsystemKovo.OnlineIdentityKovo"), TEXT("servicepermissions"), Permissions, TestIni), 2);
		EXPECT_EQ(Permissions[0], FString(TEXT("(Name=B)")));
		EXPECT_EQ(Permissions[1], FString(TEXT("(Name=C)")));
	}

	TEST_F(ConfigTest, RepeatedPlainKeysInOneLayerAllCountAndALaterLayerReplacesThem)
	{
		// Unprefixed repeats within one layer accumulate, duplicates included: 503, 503 and word
		// make 3 values.
		GConfig->LoadFromString(TestIni, TEXT("[Retry]\nHttpRetryResponseCodes=503\nHttpRetryResponseCodes=503\nhttpretryresponsecodes=word\nOther=1\n"));
		TArray<FString> Codes;
		EXPECT_EQ(GConfig->GetArray(TEXT("Retry"), TEXT("HttpRetryResponseCodes"), Codes, TestIni), 3);

		TArray<FString> Lines;
		// The section listing keeps written order and letter case, hence the case-sensitive
		// compares below; FString's == would ignore case.
		ASSERT_TRUE(GConfig->GetSection(TEXT("retry"), Lines, TestIni));
		ASSERT_EQ(Lines.Num(), 4);
		EXPECT_TRUE(Lines[2].Equals(TEXT("httpretryresponsecodes=word"), ESearchCase::CaseSensitive));
		EXPECT_TRUE(Lines[3].Equals(TEXT("Other=1"), ESearchCase::CaseSensitive));

		// Plain lines in a later layer replace the three older values as a group, yet still
		// accumulate among themselves: 500, 502.
		GConfig->LoadFromString(TestIni, TEXT("[Retry]\nHttpRetryResponseCodes=500\nHttpRetryResponseCodes=502\n"));
		EXPECT_EQ(GConfig->GetArray(TEXT("Retry"), TEXT("HttpRetryResponseCodes"), Codes, TestIni), 2);
		EXPECT_EQ(Codes[0], FString(TEXT("500")));
		EXPECT_EQ(Codes[1], FString(TEXT("502")));

		// ! empties the key. Other still holds 1 from the first layer; . adds a second 1 although
		// it is a duplicate, and + then adds nothing because 1 is present, so the count is 2.
		GConfig->LoadFromString(TestIni, TEXT("[Retry]\n!HttpRetryResponseCodes=\n.Other=1\n+Other=1\n"));
		EXPECT_EQ(GConfig->GetArray(TEXT("Retry"), TEXT("HttpRetryResponseCodes"), Codes, TestIni), 0);
		EXPECT_EQ(GConfig->GetArray(TEXT("Retry"), TEXT("Other"), Codes, TestIni), 2);
	}

	TEST_F(ConfigTest, TypedReadsLeaveTheValueAloneWhenMissingOrUnreadable)
	{
		GConfig->LoadFromString(TestIni, TEXT(
			"[Types]\nFlag=Yes\nOff=off\nBadFlag=perhaps\nCount=-12abc\nNoDigits=abc\nRatio=0.5\nHuge=9000000000\nEmpty=\n"));

		bool bFlag = false;
		EXPECT_TRUE(GConfig->GetBool(TEXT("Types"), TEXT("Flag"), bFlag, TestIni));
		EXPECT_TRUE(bFlag);
		EXPECT_TRUE(GConfig->GetBool(TEXT("Types"), TEXT("Off"), bFlag, TestIni));
		EXPECT_FALSE(bFlag);
		// Set to true first, so that a failed read that wrote false would show. The four failures
		// cover an unreadable word, a missing key, a missing section and an unknown file.
		bFlag = true;
		EXPECT_FALSE(GConfig->GetBool(TEXT("Types"), TEXT("BadFlag"), bFlag, TestIni));
		EXPECT_FALSE(GConfig->GetBool(TEXT("Types"), TEXT("Missing"), bFlag, TestIni));
		EXPECT_FALSE(GConfig->GetBool(TEXT("NoSection"), TEXT("Flag"), bFlag, TestIni));
		EXPECT_FALSE(GConfig->GetBool(TEXT("Types"), TEXT("Flag"), bFlag, TEXT("OtherFile.ini")));
		EXPECT_TRUE(bFlag);

		int32 Count = 99;
		// Reading stops at the first character that isn't part of the number, so -12abc gives -12;
		// a value with no leading digits fails and leaves 99 in place.
		EXPECT_TRUE(GConfig->GetInt(TEXT("Types"), TEXT("Count"), Count, TestIni));
		EXPECT_EQ(Count, -12);
		Count = 99;
		EXPECT_FALSE(GConfig->GetInt(TEXT("Types"), TEXT("NoDigits"), Count, TestIni));
		EXPECT_FALSE(GConfig->GetInt(TEXT("Types"), TEXT("Missing"), Count, TestIni));
		EXPECT_EQ(Count, 99);

		float Ratio = 10.0f;
		EXPECT_FALSE(GConfig->GetFloat(TEXT("Types"), TEXT("Missing"), Ratio, TestIni));
		EXPECT_FLOAT_EQ(Ratio, 10.0f);
		EXPECT_TRUE(GConfig->GetFloat(TEXT("Types"), TEXT("Ratio"), Ratio, TestIni));
		EXPECT_FLOAT_EQ(Ratio, 0.5f);
		double Precise = 0.0;
		EXPECT_TRUE(GConfig->GetDouble(TEXT("Types"), TEXT("Ratio"), Precise, TestIni));
		EXPECT_DOUBLE_EQ(Precise, 0.5);
		// 9000000000 is above the int32 maximum of 2147483647, so this needs a 64-bit parse.
		int64 Huge = 0;
		EXPECT_TRUE(GConfig->GetInt64(TEXT("Types"), TEXT("Huge"), Huge, TestIni));
		EXPECT_EQ(Huge, 9000000000LL);

		FString Text = TEXT("default");
		// A key present without a value reads successfully as an empty string; a missing key fails
		// and keeps the caller's default.
		EXPECT_TRUE(GConfig->GetString(TEXT("Types"), TEXT("Empty"), Text, TestIni));
		EXPECT_TRUE(Text.IsEmpty());
		Text = TEXT("default");
		EXPECT_FALSE(GConfig->GetString(TEXT("Types"), TEXT("Missing"), Text, TestIni));
		EXPECT_EQ(Text, FString(TEXT("default")));
	}

	TEST_F(ConfigTest, SyntaxCommentsQuotesLineEndingsAndBom)
	{
		// The text opens with a byte order mark and uses CRLF endings. The mark must be dropped,
		// or the first line wouldn't be seen as a comment.
		GConfig->LoadFromString(TestIni, TEXT(
			"\xFEFF; leading comment\r\n"
			"[Section Name]\r\n"
			"# another comment\r\n"
			"  Spaced  =  padded value  \r\n"
			"Quoted=\"  keeps ; blanks \\\"and\\\" escapes\\n\"\r\n"
			"Url=http://host/path?a=1;b=2\r\n"));
		FString Value;
		EXPECT_TRUE(GConfig->GetString(TEXT("Section Name"), TEXT("Spaced"), Value, TestIni));
		EXPECT_EQ(Value, FString(TEXT("padded value")));
		EXPECT_TRUE(GConfig->GetString(TEXT("Section Name"), TEXT("Quoted"), Value, TestIni));
		// Quotes keep the outer blanks and the semicolon, and the backslash escapes inside them
		// are decoded.
		EXPECT_TRUE(Value.Equals(TEXT("  keeps ; blanks \"and\" escapes\n"), ESearchCase::CaseSensitive));
		EXPECT_TRUE(GConfig->GetString(TEXT("Section Name"), TEXT("Url"), Value, TestIni));
		// An unquoted semicolon inside a value doesn't start a comment.
		EXPECT_EQ(Value, FString(TEXT("http://host/path?a=1;b=2")));
		TArray<FString> Names;
		ASSERT_TRUE(GConfig->GetSectionNames(TestIni, Names));
		ASSERT_EQ(Names.Num(), 1);
		EXPECT_TRUE(Names[0].Equals(TEXT("Section Name"), ESearchCase::CaseSensitive));
	}

	TEST_F(ConfigTest, MalformedLinesWarnWithFileAndLineAndAreSkipped)
	{
		FOutputDeviceCapture Capture;
		GConfig->LoadFromString(TestIni, TEXT(
			"[Good]\n"
			"A=1\n"
			"no equals sign here\n"
			"=no key\n"
			"[Unclosed\n"
			"Lost=1\n"
			"[Good]\n"
			"B=2\n"));
		EXPECT_TRUE(Capture.Contains(TEXT("ConfigTests.ini(3)"), ELogVerbosity::Warning));
		EXPECT_TRUE(Capture.Contains(TEXT("ConfigTests.ini(4)"), ELogVerbosity::Warning));
		EXPECT_TRUE(Capture.Contains(TEXT("ConfigTests.ini(5)"), ELogVerbosity::Warning));
		EXPECT_EQ(Capture.CountVerbosity(ELogVerbosity::Warning), 3);

		TArray<FString> Lines;
		ASSERT_TRUE(GConfig->GetSection(TEXT("Good"), Lines, TestIni));
		ASSERT_EQ(Lines.Num(), 2);
		EXPECT_EQ(Lines[0], FString(TEXT("A=1")));
		EXPECT_EQ(Lines[1], FString(TEXT("B=2")));
		TArray<FString> Sections;
		GConfig->GetSectionNames(TestIni, Sections);
		EXPECT_EQ(Sections.Num(), 1);
	}

	TEST_F(ConfigTest, FilesFromDiskLayerIntoOneKey)
	{
		CoreTest::FTempDir Temp;
		const FString Base = Temp.File(TEXT("DefaultEngine.ini"));
		const FString Override = Temp.File(TEXT("Override.ini"));
		ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("[OnlineSubsystem]\nPartyPendingJoinResponseTimeout=10.0\nKeep=1\n"), *Base,
			FFileHelper::EEncodingOptions::ForceUTF8));
		ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("[OnlineSubsystem]\nPartyPendingJoinResponseTimeout=2.5\n"), *Override));

		// Both files load under the same config name, so the second is a layer over the first: the
		// timeout becomes 2.5 while Keep survives.
		EXPECT_TRUE(GConfig->LoadFile(Base, TestIni));
		EXPECT_TRUE(GConfig->LoadFile(Override, TestIni));
		float Timeout = 0.0f;
		EXPECT_TRUE(GConfig->GetFloat(TEXT("OnlineSubsystem"), TEXT("PartyPendingJoinResponseTimeout"), Timeout, TestIni));
		EXPECT_FLOAT_EQ(Timeout, 2.5f);
		int32 Keep = 0;
		EXPECT_TRUE(GConfig->GetInt(TEXT("OnlineSubsystem"), TEXT("Keep"), Keep, TestIni));
		EXPECT_EQ(Keep, 1);

		FOutputDeviceCapture Capture;
		EXPECT_FALSE(GConfig->LoadFile(Temp.File(TEXT("Missing.ini")), TestIni));
		EXPECT_TRUE(Capture.Contains(TEXT("Missing.ini"), ELogVerbosity::Warning));
	}

	TEST_F(ConfigTest, WritesReplaceAllValuesOfAKey)
	{
		GConfig->LoadFromString(TestIni, TEXT("[S]\nK=1\nK=2\nOther=x\n"));
		// Writing a single value replaces both K entries, and finds them despite the different
		// case.
		GConfig->SetInt(TEXT("s"), TEXT("k"), 7, TestIni);
		TArray<FString> Values;
		EXPECT_EQ(GConfig->GetArray(TEXT("S"), TEXT("K"), Values, TestIni), 1);
		EXPECT_EQ(Values[0], FString(TEXT("7")));

		// Writing to a section that doesn't exist yet creates it.
		GConfig->SetBool(TEXT("New Section"), TEXT("Flag"), true, TestIni);
		bool bFlag = false;
		EXPECT_TRUE(GConfig->GetBool(TEXT("New Section"), TEXT("Flag"), bFlag, TestIni));
		EXPECT_TRUE(bFlag);
		GConfig->SetFloat(TEXT("S"), TEXT("F"), 0.25f, TestIni);
		float F = 0.0f;
		EXPECT_TRUE(GConfig->GetFloat(TEXT("S"), TEXT("F"), F, TestIni));
		EXPECT_FLOAT_EQ(F, 0.25f);

		TArray<FString> List;
		List.Add(TEXT("a"));
		List.Add(TEXT("b"));
		GConfig->SetArray(TEXT("S"), TEXT("L"), List, TestIni);
		EXPECT_EQ(GConfig->GetArray(TEXT("S"), TEXT("L"), Values, TestIni), 2);

		EXPECT_TRUE(GConfig->RemoveKey(TEXT("S"), TEXT("Other"), TestIni));
		EXPECT_FALSE(GConfig->RemoveKey(TEXT("S"), TEXT("Other"), TestIni));
		// Emptying keeps the section itself: it still exists, with zero lines.
		EXPECT_TRUE(GConfig->EmptySection(TEXT("S"), TestIni));
		EXPECT_TRUE(GConfig->DoesSectionExist(TEXT("S"), TestIni));
		TArray<FString> Lines;
		EXPECT_TRUE(GConfig->GetSection(TEXT("S"), Lines, TestIni));
		EXPECT_EQ(Lines.Num(), 0);
	}
}
