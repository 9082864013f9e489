// Ini text and command lines, as players and launchers can hand them to the game. The first
// byte picks the parser.
#include "FuzzSupport.h"
#include "Misc/CommandLine.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Parse.h"

// Feeds the bytes after the selector to one of two parsers: an even selector loads them as ini
// text and reads one key through several typed getters, an odd one scans them as a command line.
// The values read are discarded, so the ini path checks only that the calls return, while the
// command-line path also requires its two loops to end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	if (Size < 1)
	{
		return 0;
	}
	const FString Text = FString::FromUtf8(KovoFuzz::Bytes(Data + 1, Size - 1));
	if (Data[0] % 2 == 0)
	{
		FConfigCacheIni Config;
		const FString File = TEXT("Fuzz.ini");
		Config.LoadFromString(File, Text);
		// A second layer over the first exercises the +, -, . and ! rules against real values.
		Config.LoadFromString(File, Text);
		FString Value;
		int32 Int = 0;
		double Double = 0;
		bool bBool = false;
		TArray<FString> Values;
		Config.GetString(TEXT("OnlineSubsystemKovo"), TEXT("Key"), Value, File);
		Config.GetInt(TEXT("OnlineSubsystemKovo"), TEXT("Key"), Int, File);
		Config.GetDouble(TEXT("OnlineSubsystemKovo"), TEXT("Key"), Double, File);
		Config.GetBool(TEXT("OnlineSubsystemKovo"), TEXT("Key"), bBool, File);
		Config.GetArray(TEXT("OnlineSubsystemKovo"), TEXT("Key"), Values, File);
		Config.GetSection(TEXT("OnlineSubsystemKovo"), Values, File);
	}
	else
	{
		const TCHAR* Stream = *Text;
		FString Value;
		int32 Int = 0;
		uint64 Big = 0;
		double Double = 0;
		bool bBool = false;
		TCHAR Buffer[16];
		FParse::Value(Stream, TEXT("AUTH_PASSWORD="), Value);
		FParse::Value(Stream, TEXT("httpretryforcefailrate="), Double);
		FParse::Value(Stream, TEXT("Port="), Int);
		FParse::Value(Stream, TEXT("Id="), Big);
		// The 16 must match the size of Buffer, since it is the only bound the parser gets.
		FParse::Value(Stream, TEXT("Name="), Buffer, 16);
		FParse::Bool(Stream, TEXT("bFlag="), bBool);
		FParse::Param(Stream, TEXT("NOKOVO"));
		const TCHAR* Cursor = Stream;
		FString Token;
		int32 Guard = 0;
		// Token moves Cursor forward, so Stream keeps the start for the second pass. Guard reaches
		// 100000 only if the cursor keeps yielding tokens, which turns an endless loop into an
		// abort.
		while (FParse::Token(Cursor, Token, true) && ++Guard < 100000)
		{
		}
		KOVO_FUZZ_REQUIRE(Guard < 100000);
		Cursor = Stream;
		FString Line;
		Guard = 0;
		while (FParse::Line(&Cursor, Line) && ++Guard < 100000)
		{
		}
		KOVO_FUZZ_REQUIRE(Guard < 100000);
	}
	return 0;
}
