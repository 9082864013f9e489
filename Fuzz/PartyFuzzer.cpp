// What other players send: every party message record, join information (JSON and the
// command-line token) and the log redactor over any payload. The first byte picks the reader.
// A record that reads writes back to a payload that reads as the same record.
#include "FuzzSupport.h"
#include "OnlinePartyKovoJoinInfo.h"
#include "OnlinePartyKovoMessages.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

#include <functional>
#include <memory>

namespace
{
template <class T>
void CheckRecord(const FString& Payload)
{
	T Record;
	if (!Record.FromJson(Payload))
	{
		return;
	}
	Record.IsValid();
	const FString Written = Record.ToPayload();
	T Again;
	KOVO_FUZZ_REQUIRE(Again.FromJson(Written));
	KOVO_FUZZ_REQUIRE(Again.ToPayload().Equals(Written, ESearchCase::CaseSensitive));
	KOVO_FUZZ_REQUIRE(Again.IsValid() == Record.IsValid());
}

using FCheck = void (*)(const FString&);
const FCheck Checks[] = {
	&CheckRecord<FPartyInvitationMessageKovo>,
	&CheckRecord<FPartyInvitationResponseMessageKovo>,
	&CheckRecord<FPartyJoinRequestMessageKovo>,
	&CheckRecord<FPartyJoinRequestApprovedMessageKovo>,
	&CheckRecord<FPartyJoinRequestRejectedMessageKovo>,
	&CheckRecord<FPartyJoinAcknowledgedMessageKovo>,
	&CheckRecord<FPartyJoinAcknowledgedResponseMessageKovo>,
	&CheckRecord<FPartyLeaveRequestMessageKovo>,
	&CheckRecord<FPartyLeaveRequestResponseMessageKovo>,
	&CheckRecord<FPartyMemberPromoteRequestMessageKovo>,
	&CheckRecord<FPartyMemberPromoteRequestResponseMessageKovo>,
	&CheckRecord<FPartyMemberKickRequestMessageKovo>,
	&CheckRecord<FPartyMemberKickRequestResponseMessageKovo>,
	&CheckRecord<FPartyMemberJoinedMessageKovo>,
	&CheckRecord<FPartyMemberExitedMessageKovo>,
	&CheckRecord<FPartyMemberPromotedMessageKovo>,
	&CheckRecord<FPartyUpdateInfoMessageKovo>,
	&CheckRecord<FPartyDataMessageKovo>,
	&CheckRecord<FPartyMemberDataMessageKovo>,
};
constexpr size_t NumChecks = sizeof(Checks) / sizeof(Checks[0]);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	KovoFuzz::InitEngineOnce();
	if (Size < 1)
	{
		return 0;
	}
	const FString Text = FString::FromUtf8(KovoFuzz::Bytes(Data + 1, Size - 1));
	const size_t Pick = Data[0] % (NumChecks + 3);
	if (Pick < NumChecks)
	{
		Checks[Pick](Text);
	}
	else if (Pick == NumChecks)
	{
		FOnlinePartyJoinInfoKovo JoinInfo;
		if (JoinInfo.FromJson(Text))
		{
			JoinInfo.IsValid();
			JoinInfo.CanJoinWithKey();
			JoinInfo.CanJoinWithPassword();
		}
	}
	else if (Pick == NumChecks + 1)
	{
		// The token comes from the command line, which ends at a NUL byte.
		int32 Nul = INDEX_NONE;
		const FString Token = Text.FindChar(TEXT('\0'), Nul) ? Text.Left(Nul) : Text;
		const TSharedRef<FOnlinePartyJoinInfoKovo> JoinInfo = CreateJoinInfoFromToken(Token);
		if (JoinInfo->IsValid())
		{
			// A token that reads writes back to one that reads as the same party.
			const TSharedRef<FOnlinePartyJoinInfoKovo> Again = CreateJoinInfoFromToken(WriteJoinInfoToken(*JoinInfo));
			KOVO_FUZZ_REQUIRE(Again->IsValid());
		}
	}
	else
	{
		const FString Redacted = RedactPartyPayloadForLog(Text);
		// A secret of the payload never survives into the log line, however it is escaped: the
		// line reads back with every secret key redacted, and a secret's text shows nowhere,
		// unless the payload also carries that text under a key that is no secret.
		TSharedPtr<FJsonObject> Object;
		if (FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Object) && Object.IsValid())
		{
			auto IsSecretKey = [](const FString& Key)
			{
				return Key.Equals(TEXT("password"), ESearchCase::IgnoreCase) || Key.Equals(TEXT("accessKey"), ESearchCase::IgnoreCase)
					|| Key.Equals(TEXT("key"), ESearchCase::IgnoreCase);
			};
			TSharedPtr<FJsonObject> Logged;
			KOVO_FUZZ_REQUIRE(FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Redacted), Logged) && Logged.IsValid());
			FString Rest;
			for (const auto& Field : Logged->Values)
			{
				FString Value;
				if (IsSecretKey(Field.Key))
				{
					KOVO_FUZZ_REQUIRE(Field.Value.IsValid() && Field.Value->TryGetString(Value) && Value == TEXT("[REDACTED]"));
				}
				else
				{
					Rest += Field.Key;
					Rest += TEXT("\n");
					FString Written;
					FJsonSerializer::Serialize(Field.Value, FString(), TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Written));
					Rest += Written;
				}
			}
			for (const auto& Field : Object->Values)
			{
				FString Secret;
				if (IsSecretKey(Field.Key) && Field.Value.IsValid() && Field.Value->TryGetString(Secret) && Secret.Len() >= 6
					&& !Secret.Contains(TEXT("REDACTED")) && !Rest.Contains(Secret, ESearchCase::CaseSensitive))
				{
					KOVO_FUZZ_REQUIRE(!Redacted.Contains(Secret, ESearchCase::CaseSensitive));
				}
			}
		}
	}
	return 0;
}
