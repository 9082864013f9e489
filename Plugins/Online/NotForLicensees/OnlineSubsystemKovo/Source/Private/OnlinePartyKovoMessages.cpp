/*
 * Translates party messages between enum values, type strings and typed records, and copies a
 * party's configuration into and out of its message form. The type strings are built once from a
 * namespace and a suffix table whose order follows EPartyMessageTypeKovo, and both directions of
 * the lookup use that one list. The enum value also selects the record to create, which can then
 * be filled from JSON with exact key matching and tested with its IsValid. A separate function
 * rewrites a payload with its secret values replaced so that it can be logged.
 */
#include "OnlinePartyKovoMessages.h"

#include "Dom/JsonObject.h"
#include "Dom/JsonValue.h"
#include "OnlinePartyKovoRecords.h"
#include "Policies/CondensedJsonPrintPolicy.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace
{
	// Indexed by the numeric value of EPartyMessageTypeKovo. The assertion below checks only the
	// number of entries, so two swapped suffixes would still compile and give messages the wrong
	// type.
	const TCHAR* const TypeSuffixes[] = {
		TEXT("invitation"),
		TEXT("invitationresponse"),
		TEXT("joinrequest"),
		TEXT("joinrequest.approved"),
		TEXT("joinrequest.rejected"),
		TEXT("joinacknowledged"),
		TEXT("joinacknowledged.response"),
		TEXT("leaverequest"),
		TEXT("leaverequest.response"),
		TEXT("memberpromoterequest"),
		TEXT("memberpromoterequest.response"),
		TEXT("memberkickrequest"),
		TEXT("memberkickrequest.response"),
		TEXT("memberjoined"),
		TEXT("memberexited"),
		TEXT("memberpromoted"),
		TEXT("updatepartyconfiguration"),
		TEXT("data"),
		TEXT("memberdata"),
		TEXT("createrequest"),
		TEXT("createrequest.approved"),
	};
	static_assert(sizeof(TypeSuffixes) / sizeof(TypeSuffixes[0]) == static_cast<size_t>(EPartyMessageTypeKovo::Count), "one suffix per type");

	struct FTypeStrings
	{
		FString Namespace = TEXT("com.dravikgames.party");
		TArray<FString> Types;

		FTypeStrings()
		{
			// Namespace is already initialised when the constructor body runs. The first entry
			// becomes the namespace followed by ".invitation".
			for (const TCHAR* Suffix : TypeSuffixes)
			{
				Types.Add(Namespace + TEXT(".") + Suffix);
			}
		}
	};

	const FTypeStrings& GetTypeStrings()
	{
		// Built on first use and never changed, so the references handed out by Namespace and
		// ToString stay valid.
		static const FTypeStrings Strings;
		return Strings;
	}

	// Compared without regard to case, so "AccessKey" matches too. A message field that carries a
	// new secret needs its key added here.
	const TCHAR* const RedactedKeys[] = {TEXT("password"), TEXT("accessKey"), TEXT("key")};
}

namespace
{
	/** The record base's reader, taking a key only when the document spells it exactly so. */
	class FExactKeyReader : public FJsonSerializerReader
	{
	public:
		using FJsonSerializerReader::FJsonSerializerReader;
		using FJsonSerializerReader::Serialize;

		// These overloads add the exact-key test for their value types. The using declaration
		// above keeps the base's other overloads visible, which these would otherwise hide.
		virtual void Serialize(const TCHAR* Name, FString& Value) override { Read(Name, Value); }
		virtual void Serialize(const TCHAR* Name, bool& Value) override { Read(Name, Value); }
		virtual void Serialize(const TCHAR* Name, int32& Value) override { Read(Name, Value); }
		virtual void Serialize(const TCHAR* Name, uint32& Value) override { Read(Name, Value); }
		virtual void Serialize(const TCHAR* Name, TArray<FString>& Value) override { Read(Name, Value); }

	private:
		// The JSON object's own map ignores case when looking up a key, so "Password" would be
		// taken for "password". Walking the pairs and comparing exactly prevents that; without a
		// match, Value keeps what it held before.
		template <typename ValueType>
		void Read(const TCHAR* Name, ValueType& Value)
		{
			for (const auto& Pair : GetObject()->Values)
			{
				if (Pair.Key.Equals(Name, ESearchCase::CaseSensitive))
				{
					FJsonSerializerReader::Serialize(Name, Value);
					return;
				}
			}
		}
	};
}

// False means only that there was no object. True does not say that any key was present, so the
// record's own IsValid still has to be asked.
bool ReadPartyRecordExactKeys(FJsonSerializable& Record, const TSharedPtr<FJsonObject>& JsonObject)
{
	if (!JsonObject.IsValid())
	{
		return false;
	}
	FExactKeyReader Reader(JsonObject);
	Record.Serialize(Reader, false);
	return true;
}

const FString& PartyMessageTypesKovo::Namespace()
{
	return GetTypeStrings().Namespace;
}

const FString& PartyMessageTypesKovo::ToString(EPartyMessageTypeKovo Type)
{
	// Returned for Count or any value outside the table, so the caller gets a valid reference in
	// that case too.
	static const FString None;
	const TArray<FString>& Types = GetTypeStrings().Types;
	const int32 Index = static_cast<int32>(Type);
	return Types.IsValidIndex(Index) ? Types[Index] : None;
}

// Needs the full string, namespace included and in the same case. Anything else gives Count, for
// which CreatePartyMessageRecord returns null.
EPartyMessageTypeKovo PartyMessageTypesKovo::FromString(const FString& TypeString)
{
	const TArray<FString>& Types = GetTypeStrings().Types;
	for (int32 Index = 0; Index < Types.Num(); ++Index)
	{
		if (Types[Index].Equals(TypeString, ESearchCase::CaseSensitive))
		{
			return static_cast<EPartyMessageTypeKovo>(Index);
		}
	}
	return EPartyMessageTypeKovo::Count;
}

FPartyConfigMessageKovo::FPartyConfigMessageKovo(const FOnlinePartyInfoKovo& Party)
	: FPartyMessageKovo(Party.PartyId->ToString())
{
	const FPartyConfiguration& Config = *Party.Config;
	// Goes through the byte value of the permissions, and ApplyPartyConfigMessage takes the same
	// route back.
	PresencePermissions = static_cast<int32>(static_cast<uint8>(Config.PresencePermissions));
	InvitePermissions = static_cast<int32>(Config.InvitePermissions);
	// Packs four booleans into one number. A party that accepts members and has chat, but neither
	// of the other two, gives AcceptingMembers | ChatEnabled.
	PartyFlags = (Config.bShouldRemoveOnDisconnection ? RemoveOnDisconnect : 0u) |
		(Config.bIsAcceptingMembers ? AcceptingMembers : 0u) | (Config.bChatEnabled ? ChatEnabled : 0u) |
		(Party.bHasMucRoom ? HasMucRoom : 0u);
	NotAcceptingMembersReason = Config.NotAcceptingMembersReason;
	MaxMembers = static_cast<uint32>(Config.MaxMembers);
	AccessKey = Party.AccessKey;
	Password = Config.Password;
}

// Overwrites the whole configuration instead of merging: a flag missing from PartyFlags switches
// that setting off, so the message must describe the complete state.
void ApplyPartyConfigMessage(FOnlinePartyInfoKovo& Party, const FPartyConfigMessageKovo& Message)
{
	FPartyConfiguration& Config = *Party.Config;
	Config.PresencePermissions = static_cast<EPartyPresencePermissions>(static_cast<uint8>(Message.PresencePermissions));
	Config.InvitePermissions = static_cast<EPartyInvitePermissions::Type>(Message.InvitePermissions);
	Config.bShouldRemoveOnDisconnection = (Message.PartyFlags & FPartyConfigMessageKovo::RemoveOnDisconnect) != 0;
	Config.bIsAcceptingMembers = (Message.PartyFlags & FPartyConfigMessageKovo::AcceptingMembers) != 0;
	Config.NotAcceptingMembersReason = Message.NotAcceptingMembersReason;
	Config.bChatEnabled = (Message.PartyFlags & FPartyConfigMessageKovo::ChatEnabled) != 0;
	Config.MaxMembers = static_cast<int32>(Message.MaxMembers);
	Config.Password = Message.Password;
	Config.ClientConfigData.FromJson(Message.ClientData);
	// The access key and the room flag live on the party record itself, not in its configuration.
	Party.AccessKey = Message.AccessKey;
	Party.bHasMucRoom = (Message.PartyFlags & FPartyConfigMessageKovo::HasMucRoom) != 0;
}

bool FPartyInvitationMessageKovo::IsValid() const
{
	return FPartyMessageKovo::IsValid() && PartyTypeId != 0 && !DisplayName.IsEmpty() && !AccessKey.IsEmpty();
}

bool FPartyJoinRequestMessageKovo::IsValid() const
{
	return FPartyMessageKovo::IsValid() && !DisplayName.IsEmpty() && !AccessKey.IsEmpty() && !AppId.IsEmpty() &&
		!BuildId.IsEmpty();
}

// Takes the raw number from a message, so a value outside the enum is possible and gives an empty
// text.
const TCHAR* PartyJoinRejectionToString(int32 RejectionType)
{
	switch (static_cast<EPartyJoinRejectionKovo>(RejectionType))
	{
	case EPartyJoinRejectionKovo::RefusedByLeader: return TEXT("Refused by leader");
	case EPartyJoinRejectionKovo::BadReservationKey: return TEXT("bad reservation key");
	case EPartyJoinRejectionKovo::NoSpace: return TEXT("no space in party");
	case EPartyJoinRejectionKovo::NotLeader: return TEXT("recipient not leader of party");
	case EPartyJoinRejectionKovo::NotMember: return TEXT("recipient not a member of party");
	case EPartyJoinRejectionKovo::AlreadyJoining: return TEXT("already joining party");
	case EPartyJoinRejectionKovo::AlreadyInParty: return TEXT("already in party");
	case EPartyJoinRejectionKovo::BuildIdMismatch: return TEXT("build id doesn't match");
	case EPartyJoinRejectionKovo::AppIdMismatch: return TEXT("app id doesn't match");
	default: return TEXT("");
	}
}

bool FPartyJoinRequestRejectedMessageKovo::IsValid() const
{
	if (!FPartyMessageKovo::IsValid())
	{
		return false;
	}
	// Only these two rejections must carry a ResultParam. NoSpace without one is valid, while
	// NotLeader without one is not.
	const bool bNeedsParam = RejectionType == static_cast<int32>(EPartyJoinRejectionKovo::RefusedByLeader) ||
		RejectionType == static_cast<int32>(EPartyJoinRejectionKovo::NotLeader);
	return !bNeedsParam || !ResultParam.IsEmpty();
}

bool FPartyMemberJoinedMessageKovo::IsValid() const
{
	return FPartyMessageKovo::IsValid() && !NewMemberId.IsEmpty() && !NewMemberDisplayName.IsEmpty();
}

// The types for "createrequest" and "createrequest.approved" have no record and end in the default
// branch, as Count does, so callers must be ready for null.
TSharedPtr<FPartyMessageKovo> CreatePartyMessageRecord(EPartyMessageTypeKovo Type)
{
	switch (Type)
	{
	case EPartyMessageTypeKovo::Invitation: return MakeShared<FPartyInvitationMessageKovo>();
	case EPartyMessageTypeKovo::InvitationResponse: return MakeShared<FPartyInvitationResponseMessageKovo>();
	case EPartyMessageTypeKovo::JoinRequest: return MakeShared<FPartyJoinRequestMessageKovo>();
	case EPartyMessageTypeKovo::JoinRequestApproved: return MakeShared<FPartyJoinRequestApprovedMessageKovo>();
	case EPartyMessageTypeKovo::JoinRequestRejected: return MakeShared<FPartyJoinRequestRejectedMessageKovo>();
	case EPartyMessageTypeKovo::JoinAcknowledged: return MakeShared<FPartyJoinAcknowledgedMessageKovo>();
	case EPartyMessageTypeKovo::JoinAcknowledgedResponse: return MakeShared<FPartyJoinAcknowledgedResponseMessageKovo>();
	case EPartyMessageTypeKovo::LeaveRequest: return MakeShared<FPartyLeaveRequestMessageKovo>();
	case EPartyMessageTypeKovo::LeaveRequestResponse: return MakeShared<FPartyLeaveRequestResponseMessageKovo>();
	case EPartyMessageTypeKovo::MemberPromoteRequest: return MakeShared<FPartyMemberPromoteRequestMessageKovo>();
	case EPartyMessageTypeKovo::MemberPromoteRequestResponse: return MakeShared<FPartyMemberPromoteRequestResponseMessageKovo>();
	case EPartyMessageTypeKovo::MemberKickRequest: return MakeShared<FPartyMemberKickRequestMessageKovo>();
	case EPartyMessageTypeKovo::MemberKickRequestResponse: return MakeShared<FPartyMemberKickRequestResponseMessageKovo>();
	case EPartyMessageTypeKovo::MemberJoined: return MakeShared<FPartyMemberJoinedMessageKovo>();
	case EPartyMessageTypeKovo::MemberExited: return MakeShared<FPartyMemberExitedMessageKovo>();
	case EPartyMessageTypeKovo::MemberPromoted: return MakeShared<FPartyMemberPromotedMessageKovo>();
	case EPartyMessageTypeKovo::UpdatePartyConfiguration: return MakeShared<FPartyUpdateInfoMessageKovo>();
	case EPartyMessageTypeKovo::Data: return MakeShared<FPartyDataMessageKovo>();
	case EPartyMessageTypeKovo::MemberData: return MakeShared<FPartyMemberDataMessageKovo>();
	default: return nullptr;
	}
}

FString RedactPartyPayloadForLog(const FString& Payload)
{
	TSharedPtr<FJsonObject> Object;
	if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Payload), Object) || !Object.IsValid())
	{
		// Text that does not parse as a JSON object cannot be searched for keys, so only its
		// length is shown.
		return FString::Printf(TEXT("<%d chars, not JSON>"), Payload.Len());
	}
	// The text is written again from what was parsed, so an escaped or repeated secret key
	// cannot slip through in its original spelling.
	const TSharedPtr<FJsonValue> Redacted = MakeShared<FJsonValueString>(FString(TEXT("[REDACTED]")));
	// Replaces values in place and keeps the keys: {"password":"x","a":1} becomes
	// {"password":"[REDACTED]","a":1}. All replaced entries share the one Redacted value.
	for (auto& Pair : Object->Values)
	{
		for (const TCHAR* Key : RedactedKeys)
		{
			if (Pair.Key.Equals(Key, ESearchCase::IgnoreCase))
			{
				Pair.Value = Redacted;
				break;
			}
		}
	}
	FString Text;
	FJsonSerializer::Serialize(Object.ToSharedRef(), TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Text));
	return Text;
}
