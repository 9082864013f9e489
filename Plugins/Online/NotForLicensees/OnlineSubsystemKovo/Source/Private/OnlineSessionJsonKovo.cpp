/*
 * Turns online sessions, their settings and session searches into JSON and reads sessions back
 * from it. Writing goes from the named session down through session, settings, single attributes
 * and connection info, all into one writer whose open object the inner functions share. Reading
 * follows the same layers in reverse and sends its messages through a log that can either collect
 * them or write them at once. Attribute keys carry their value type as a suffix, so writer and
 * reader must agree on the suffix letters. A mutex-guarded registry links an instance name to its
 * session interface, which supplies the default port, the sort weight and access to the identity
 * interface.
 */
#include "OnlineSessionJsonKovo.h"

#include "Interfaces/OnlineIdentityInterface.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "OnlineSessionInterfaceKovo.h"
#include "OnlineSubsystemKovo.h"
#include "OnlineSubsystemKovoLog.h"
#include "OnlineSubsystemUtils.h"
#include "SocketSubsystem.h"

#include <limits>
#include <mutex>

namespace
{
	struct FSessionInterfaceRegistry
	{
		// Guards Entries; each function that touches the list holds it for the whole access.
		std::mutex Mutex;
		// Kept in order of registration, and a name may occur more than once. The pointers are not
		// owned, so an interface has to be unregistered before it is destroyed.
		TArray<TPair<FName, FOnlineSessionKovo*>> Entries;
	};

	// An object, not a heap block: the plug-in may be unloaded, and the registry with it.
	FSessionInterfaceRegistry& Registry()
	{
		// Built on first use; C++ makes that initialisation thread-safe, so the mutex exists
		// before anyone can lock it.
		static FSessionInterfaceRegistry Instance;
		return Instance;
	}

	// Keys that must all be present before ReadSessionSettingsFromJson changes anything. If one is
	// missing, the whole settings block is refused and the old settings stay.
	const TCHAR* const SettingKeys[] = {TEXT("maxPublicPlayers"), TEXT("maxPrivatePlayers"), TEXT("shouldAdvertise"),
		TEXT("allowJoinInProgress"), TEXT("isDedicated"), TEXT("usesStats"), TEXT("allowInvites"), TEXT("usesPresence"),
		TEXT("allowJoinViaPresence"), TEXT("allowJoinViaPresenceFriendsOnly"), TEXT("buildUniqueId"), TEXT("attributes")};

	// Json is dereferenced without a check, so callers validate it first. The number is clamped to
	// the int32 range instead of being cast directly.
	int32 ReadInt32Field(const TSharedPtr<FJsonObject>& Json, const TCHAR* Key)
	{
		return OnlineSessionJsonKovo::JsonNumberToInt32(Json->GetNumberField(Key));
	}

	/** A reader's start: false, with nothing read, for no target ("Unable to read null <What>!") or no record. */
	bool CanReadInto(const void* Target, const TCHAR* What, const TSharedPtr<FJsonObject>& Json,
		const OnlineSessionJsonKovo::FReadLog& Log = OnlineSessionJsonKovo::FReadLog())
	{
		// The target is tested before the record, so a null target is logged even when the record
		// is missing too. A missing record alone gives false without a message.
		if (Target == nullptr)
		{
			Log.Add(ELogVerbosity::Error, FString::Printf(TEXT("Unable to read null %s!"), What));
			return false;
		}
		return Json.IsValid();
	}

	// Shared by the full read and the update, so both take the open slot counts from the same two
	// fields. Json must be valid.
	void ReadOpenConnections(const TSharedPtr<FJsonObject>& Json, FOnlineSession& Session)
	{
		Session.NumOpenPrivateConnections = ReadInt32Field(Json, TEXT("openPrivatePlayers"));
		Session.NumOpenPublicConnections = ReadInt32Field(Json, TEXT("openPublicPlayers"));
	}

	/** Only a whole unsigned decimal number within 32 bits. */
	bool ParseDecimalIpv4(const FString& Text, uint32& OutIp)
	{
		// 4294967295, the largest 32-bit value, has ten digits, so longer text can't fit. The
		// limit also keeps the sum below far from overflowing 64 bits.
		if (Text.IsEmpty() || Text.Len() > 10)
		{
			return false;
		}
		uint64 Value = 0;
		for (const TCHAR Char : Text)
		{
			if (Char < TEXT('0') || Char > TEXT('9'))
			{
				return false;
			}
			Value = Value * 10 + static_cast<uint64>(Char - TEXT('0'));
		}
		// Ten digits can still be too large: 4294967295 passes, 4294967296 is refused. OutIp is
		// written only on success.
		if (Value > 0xFFFFFFFFull)
		{
			return false;
		}
		OutIp = static_cast<uint32>(Value);
		return true;
	}
}

namespace OnlineSessionJsonKovo
{
	void FReadLog::Add(ELogVerbosity::Type Verbosity, FString Text) const
	{
		// With Lines set, the message is only stored and the caller decides when to pass the list
		// to WriteLines. Without it, the message is logged immediately.
		if (Lines)
		{
			Lines->Add(FReadLine{Verbosity, MoveTemp(Text)});
		}
		else
		{
			WriteLines({FReadLine{Verbosity, MoveTemp(Text)}});
		}
	}

	void WriteLines(const TArray<FReadLine>& Lines)
	{
		for (const FReadLine& Line : Lines)
		{
			// KOVO_LOG is given its level as a bare name, so a level known only at run time needs
			// one call per case. Levels without a case are written as Log. The text goes in as an
			// argument to %s, so a percent sign inside it is not read as a format.
			switch (Line.Verbosity)
			{
			case ELogVerbosity::Error:
				KOVO_LOG(Error, TEXT("%s"), *Line.Text);
				break;
			case ELogVerbosity::Warning:
				KOVO_LOG(Warning, TEXT("%s"), *Line.Text);
				break;
			case ELogVerbosity::Display:
				KOVO_LOG(Display, TEXT("%s"), *Line.Text);
				break;
			case ELogVerbosity::Verbose:
				KOVO_LOG(Verbose, TEXT("%s"), *Line.Text);
				break;
			case ELogVerbosity::VeryVerbose:
				KOVO_LOG(VeryVerbose, TEXT("%s"), *Line.Text);
				break;
			default:
				KOVO_LOG(Log, TEXT("%s"), *Line.Text);
				break;
			}
		}
	}

	void RegisterSessionInterface(FName InstanceName, FOnlineSessionKovo* SessionInterface)
	{
		FSessionInterfaceRegistry& State = Registry();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		State.Entries.Add(TPair<FName, FOnlineSessionKovo*>(InstanceName, SessionInterface));
	}

	void UnregisterSessionInterface(FOnlineSessionKovo* SessionInterface)
	{
		FSessionInterfaceRegistry& State = Registry();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		// Matches on the pointer and not the name, so every entry of this interface goes, and one
		// that was never registered changes nothing.
		State.Entries.RemoveAll([SessionInterface](const TPair<FName, FOnlineSessionKovo*>& Entry) { return Entry.Value == SessionInterface; });
	}

	FOnlineSessionKovo* FindSessionInterface(FName InstanceName)
	{
		// The lock covers the lookup only. The returned pointer is used after it is released, so
		// the interface must stay alive for as long as the caller works with it. An unknown name
		// gives null.
		FSessionInterfaceRegistry& State = Registry();
		std::lock_guard<std::mutex> Lock(State.Mutex);
		// The newest interface of that instance wins.
		for (int32 Index = State.Entries.Num() - 1; Index >= 0; --Index)
		{
			if (State.Entries[Index].Key == InstanceName)
			{
				return State.Entries[Index].Value;
			}
		}
		return nullptr;
	}

	int32 JsonNumberToInt32(double Number)
	{
		// Only NaN differs from itself. It has to be caught first because both range checks below
		// are false for it, and casting NaN to an integer is undefined.
		if (!(Number == Number))
		{
			return 0;
		}
		// Casting a double outside the int32 range is undefined too, so such values stick to the
		// nearest limit: 3000000000 becomes 2147483647. Values in range lose their fraction
		// towards zero, 3.9 giving 3 and -3.9 giving -3.
		if (Number >= static_cast<double>(std::numeric_limits<int32>::max()))
		{
			return std::numeric_limits<int32>::max();
		}
		if (Number <= static_cast<double>(std::numeric_limits<int32>::min()))
		{
			return std::numeric_limits<int32>::min();
		}
		return static_cast<int32>(Number);
	}

	bool MakeAttributeJsonKey(const FString& Name, const FVariantData& Value, FString& OutKey)
	{
		// The suffix records the type that ReadSessionSettingFromJson later switches on: an Int32
		// called MapName becomes MAPNAME_i. Upper-casing the name does no harm on the way back,
		// since FName comparison ignores case. Other types, such as Double or Int64, return false
		// and leave OutKey alone. A new type needs a suffix here, a case in both value writers and
		// one in the reader.
		const TCHAR* Format = nullptr;
		switch (Value.GetType())
		{
		case EOnlineKeyValuePairDataType::Int32:
			Format = TEXT("%s_i");
			break;
		case EOnlineKeyValuePairDataType::String:
			Format = TEXT("%s_s");
			break;
		case EOnlineKeyValuePairDataType::Float:
			Format = TEXT("%s_f");
			break;
		case EOnlineKeyValuePairDataType::Bool:
			Format = TEXT("%s_b");
			break;
		default:
			return false;
		}
		OutKey = FString::Printf(Format, *Name.ToUpper());
		return true;
	}

	void WriteNamedSessionToJson(FName InstanceName, FJsonWriterBase& Writer, const FNamedOnlineSession* Session)
	{
		if (Session == nullptr)
		{
			KOVO_LOG(Error, TEXT("Unable to write null named session!"));
			return;
		}
		// This function opens and closes the object itself, while WriteSessionToJson adds only
		// fields, so the player arrays end up beside the session's own fields.
		Writer.WriteObjectStart();
		WriteSessionToJson(InstanceName, Writer, Session);
		Writer.WriteArrayStart(TEXT("publicPlayers"));
		for (const FUniqueNetIdRef& Player : Session->RegisteredPlayers)
		{
			Writer.WriteValue(Player->ToString());
		}
		Writer.WriteArrayEnd();
		// Always an empty array: every registered player is listed as public.
		// ReadNamedSessionUpdateFromJson joins both lists before comparing, so the split makes no
		// difference there.
		Writer.WriteArrayStart(TEXT("privatePlayers"));
		Writer.WriteArrayEnd();
		Writer.WriteObjectEnd();
	}

	// Writes bare fields, so the caller must already have an object open in Writer.
	void WriteSessionToJson(FName InstanceName, FJsonWriterBase& Writer, const FOnlineSession* Session)
	{
		if (Session == nullptr)
		{
			KOVO_LOG(Error, TEXT("Unable to write null session!"));
			return;
		}
		// A session without an owner gets an empty string, which ReadSessionDocument turns back
		// into a null id.
		Writer.WriteValue(TEXT("ownerId"), Session->OwningUserId.IsValid() ? Session->OwningUserId->ToString() : FString());
		Writer.WriteValue(TEXT("ownerName"), Session->OwningUserName);
		Writer.WriteValue(TEXT("serverName"), Session->OwningUserName);
		WriteSessionSettingsToJson(Writer, Session->SessionSettings);

		// May be null when nothing is registered under the name. The session is still written, but
		// without a default port to fall back on and without sortWeight.
		const FOnlineSessionKovo* SessionInterface = FindSessionInterface(InstanceName);
		if (Session->SessionInfo.IsValid())
		{
			WriteSessionInfoToJson(Writer, static_cast<const FOnlineSessionInfoKovo*>(Session->SessionInfo.Get()));
		}
		else
		{
			// With no session info there is no host address to write, so serverAddress appears
			// only when the command line has UseLocalIPs. It is then dotted text without the port,
			// unlike the decimal form of WriteSessionInfoToJson; the reader accepts both.
			if (FParse::Param(FCommandLine::Get(), TEXT("UseLocalIPs")))
			{
				if (ISocketSubsystem* Sockets = ISocketSubsystem::Get())
				{
					bool bCanBindAll = false;
					const TSharedRef<FInternetAddr> Local = Sockets->GetLocalHostAddr(*GLog, bCanBindAll);
					if (Local->IsValid())
					{
						Writer.WriteValue(TEXT("serverAddress"), Local->ToString(false));
					}
					else
					{
						KOVO_LOG(Error, TEXT("Failed to retrieve local ip address"));
						Writer.WriteValue(TEXT("serverAddress"), TEXT("0.0.0.0"));
					}
				}
				else
				{
					KOVO_LOG(Error, TEXT("Failed to find socket subsystem"));
					Writer.WriteValue(TEXT("serverAddress"), TEXT("0.0.0.0"));
				}
			}
			// The port of the net driver comes first and the configured default is used only when
			// that is 0. If neither gives one, serverPort is written as 0, which the reader takes
			// as no port.
			int32 Port = GetPortFromNetDriver(InstanceName);
			if (Port == 0 && SessionInterface)
			{
				Port = SessionInterface->GetUrlConfig().DefaultPort;
			}
			Writer.WriteValue(TEXT("serverPort"), Port);
		}
		Writer.WriteValue(TEXT("openPrivatePlayers"), Session->NumOpenPrivateConnections);
		Writer.WriteValue(TEXT("openPublicPlayers"), Session->NumOpenPublicConnections);
		if (SessionInterface)
		{
			Writer.WriteValue(TEXT("sortWeight"), SessionInterface->GetSortWeight());
		}
	}

	void WriteSessionSettingsToJson(FJsonWriterBase& Writer, const FOnlineSessionSettings& Settings)
	{
		Writer.WriteValue(TEXT("maxPublicPlayers"), Settings.NumPublicConnections);
		Writer.WriteValue(TEXT("maxPrivatePlayers"), Settings.NumPrivateConnections);
		Writer.WriteValue(TEXT("shouldAdvertise"), Settings.bShouldAdvertise);
		Writer.WriteValue(TEXT("allowJoinInProgress"), Settings.bAllowJoinInProgress);
		Writer.WriteValue(TEXT("isDedicated"), Settings.bIsDedicated);
		Writer.WriteValue(TEXT("usesStats"), Settings.bUsesStats);
		Writer.WriteValue(TEXT("allowInvites"), Settings.bAllowInvites);
		Writer.WriteValue(TEXT("usesPresence"), Settings.bUsesPresence);
		Writer.WriteValue(TEXT("allowJoinViaPresence"), Settings.bAllowJoinViaPresence);
		Writer.WriteValue(TEXT("allowJoinViaPresenceFriendsOnly"), Settings.bAllowJoinViaPresenceFriendsOnly);
		// Sent as text, not as a number; the reader fetches it as a string and converts it with
		// Atoi, so the two must change together.
		Writer.WriteValue(TEXT("buildUniqueId"), FString::Printf(TEXT("%d"), Settings.BuildUniqueId));
		Writer.WriteObjectStart(TEXT("attributes"));
		for (const auto& Pair : Settings.Settings)
		{
			// Relies on the order of the enum: values below ViaOnlineService are not advertised or
			// go by ping only, and are left out of the attributes.
			if (Pair.Value.AdvertisementType >= EOnlineDataAdvertisementType::ViaOnlineService)
			{
				WriteSessionSettingToJson(Writer, Pair.Key, Pair.Value);
			}
		}
		Writer.WriteObjectEnd();
	}

	void WriteSessionSettingToJson(FJsonWriterBase& Writer, FName SettingName, const FOnlineSessionSetting& Setting)
	{
		FString Key;
		// Covers both ways to fail, a type without a suffix and an empty string, so that a single
		// warning at the end reports either.
		bool bWritten = false;
		if (MakeAttributeJsonKey(SettingName.ToString(), Setting.Data, Key))
		{
			switch (Setting.Data.GetType())
			{
			case EOnlineKeyValuePairDataType::Int32:
			{
				int32 Value = 0;
				Setting.Data.GetValue(Value);
				Writer.WriteValue(Key, Value);
				bWritten = true;
				break;
			}
			case EOnlineKeyValuePairDataType::String:
			{
				FString Value;
				Setting.Data.GetValue(Value);
				// An empty string produces no attribute at all, only the warning below.
				if (!Value.IsEmpty())
				{
					Writer.WriteValue(Key, Value);
					bWritten = true;
				}
				break;
			}
			case EOnlineKeyValuePairDataType::Float:
			{
				float Value = 0.0f;
				Setting.Data.GetValue(Value);
				Writer.WriteValue(Key, Value);
				bWritten = true;
				break;
			}
			case EOnlineKeyValuePairDataType::Bool:
			{
				bool Value = false;
				Setting.Data.GetValue(Value);
				Writer.WriteValue(Key, Value);
				bWritten = true;
				break;
			}
			default:
				break;
			}
		}
		if (!bWritten)
		{
			KOVO_LOG(Warning, TEXT("Unable to write session setting %s: %s"), *SettingName.ToString(), *Setting.ToString());
		}
	}

	// Like WriteSessionToJson, this adds fields to an object that the caller has opened.
	void WriteSessionInfoToJson(FJsonWriterBase& Writer, const FOnlineSessionInfoKovo* SessionInfo)
	{
		if (SessionInfo == nullptr)
		{
			KOVO_LOG(Error, TEXT("Unable to write null session info!"));
			return;
		}
		// A missing id is reported by ensure but doesn't stop the write; the record then simply
		// has no id field.
		if (ensure(SessionInfo->SessionId.IsValid()))
		{
			Writer.WriteValue(TEXT("id"), SessionInfo->SessionId->ToString());
		}
		if (SessionInfo->HostAddr.IsValid())
		{
			uint32 Ip = 0;
			SessionInfo->HostAddr->GetIp(Ip);
			Writer.WriteValue(TEXT("serverAddress"), FString::Printf(TEXT("%u"), Ip));
			Writer.WriteValue(TEXT("serverPort"), SessionInfo->HostAddr->GetPort());
		}
	}

	void ReadNamedSessionFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FNamedOnlineSession* Session)
	{
		if (Session == nullptr)
		{
			KOVO_LOG(Error, TEXT("Unable to read null named session!"));
			return;
		}
		// Passing true for the port check lets the port of the running net driver override an
		// advertised one that differs.
		ReadSessionFromJson(InstanceName, Json, Session, true);
	}

	bool CanReadOwnerIds(FName InstanceName)
	{
		// Each link is tested before the next is used: a registered interface, its subsystem, then
		// the identity interface. Search results skip this lookup and take the decision from their
		// read context.
		const FOnlineSessionKovo* SessionInterface = FindSessionInterface(InstanceName);
		return SessionInterface && SessionInterface->GetKovoSubsystem() && SessionInterface->GetKovoSubsystem()->GetIdentityInterface().IsValid();
	}

	/** ReadSessionFromJson given whether owner ids are read (CanReadOwnerIds) and where its lines go. */
	static void ReadSessionDocument(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FOnlineSession* Session, bool bCheckPort, bool bReadOwnerIds,
		const FReadLog& Log)
	{
		if (!CanReadInto(Session, TEXT("session"), Json, Log))
		{
			return;
		}
		// When owner ids aren't read, the session keeps the owner it already had; an empty
		// ownerId, by contrast, clears it.
		if (bReadOwnerIds)
		{
			// The id the subsystem's identity makes of the text (CreateUniquePlayerId).
			const FString OwnerId = Json->GetStringField(TEXT("ownerId"));
			Session->OwningUserId = OwnerId.IsEmpty() ? FUniqueNetIdPtr() : FUniqueNetIdPtr(MakeShared<FUniqueNetIdString>(OwnerId));
		}
		Session->OwningUserName = Json->GetStringField(TEXT("ownerName"));
		Session->OwningUserName = Json->GetStringField(TEXT("serverName"));
		ReadSessionSettingsFromJson(Json, Session->SessionSettings, Log);
		// Info is filled in but never created here, so a caller that wants the id and address must
		// attach it beforehand, as ReadSearchResultFromJson does. The cast requires it to be an
		// FOnlineSessionInfoKovo.
		if (Session->SessionInfo.IsValid())
		{
			ReadSessionInfoFromJson(InstanceName, Json, static_cast<FOnlineSessionInfoKovo*>(Session->SessionInfo.Get()), bCheckPort, Log);
		}
		ReadOpenConnections(Json, *Session);
	}

	void ReadSessionFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FOnlineSession* Session, bool bCheckPort)
	{
		// The order of the conditions keeps the registry from being searched when there is no
		// session or no record to read.
		ReadSessionDocument(InstanceName, Json, Session, bCheckPort, Session != nullptr && Json.IsValid() && CanReadOwnerIds(InstanceName), FReadLog());
	}

	// Returns true only for a result with a matching build id and valid session info. On false,
	// OutResult may be partly filled and should be dropped.
	bool ReadSearchResultFromJson(const TSharedPtr<FJsonObject>& Json, const FSearchResultReadContext& Context, FOnlineSessionSearchResult& OutResult,
		const FReadLog& Log)
	{
		if (!Json.IsValid())
		{
			return false;
		}
		OutResult.PingInMs = 9999;
		TSharedRef<FOnlineSessionInfoKovo> Info = MakeShared<FOnlineSessionInfoKovo>();
		// Each result gets its own clone, since the address is changed while reading. Without one,
		// ReadSessionInfoFromJson stops after the id and lastUpdated, so neither address nor port
		// is read.
		if (Context.BlankHostAddr.IsValid())
		{
			Info->HostAddr = Context.BlankHostAddr->Clone();
		}
		OutResult.Session.SessionInfo = Info;
		// Must come before the read, which overwrites these values and adds the attributes.
		// Defaults that the record doesn't mention survive, and all of them do if its settings
		// block is refused.
		if (Context.DefaultSettings.IsValid())
		{
			OutResult.Session.SessionSettings = *Context.DefaultSettings;
		}
		// NAME_None is enough because the port check is off, and the instance name is used for
		// nothing else on this path.
		ReadSessionDocument(NAME_None, Json, &OutResult.Session, false, Context.bReadOwnerIds, Log);

		const int32 BuildId = OutResult.Session.SessionSettings.BuildUniqueId;
		// Zero never matches, even when the context holds zero as well. With 42 in the context,
		// "42" passes, while "abc" becomes 0 through Atoi and is refused.
		const bool bBuildOk = BuildId != 0 && BuildId == Context.BuildUniqueId;
		if (bBuildOk && Info->IsValid())
		{
			return true;
		}
		const FString IdText = Info->SessionId.IsValid() ? Info->SessionId->ToString() : FString(TEXT("InvalidSession"));
		// The checks from here on are independent, so one rejected result can log several reasons.
		if (!Info->SessionId.IsValid() || !Info->SessionId->IsValid())
		{
			Log.Add(ELogVerbosity::VeryVerbose, FString::Printf(TEXT("Rejecting search result [%s]: invalid session id"), *IdText));
		}
		if (!Info->HostAddr.IsValid() || !Info->HostAddr->IsValid())
		{
			Log.Add(ELogVerbosity::VeryVerbose, FString::Printf(TEXT("Rejecting search result [%s]: invalid host addr"), *IdText));
		}
		if (!bBuildOk)
		{
			Log.Add(ELogVerbosity::VeryVerbose,
				FString::Printf(TEXT("Rejecting search result [%s]: invalid build id %d != %d"), *IdText, Context.BuildUniqueId, BuildId));
		}
		if (OutResult.Session.SessionSettings.bUsesPresence)
		{
			Log.Add(ELogVerbosity::VeryVerbose, FString::Printf(TEXT("Rejecting search result [%s]: cant join presence session"), *IdText));
		}
		return false;
	}

	void ReadSessionSettingsFromJson(const TSharedPtr<FJsonObject>& Json, FOnlineSessionSettings& Settings, const FReadLog& Log)
	{
		// All keys are checked before the first assignment, so a partial record can't leave the
		// settings half updated.
		for (const TCHAR* Key : SettingKeys)
		{
			if (!Json.IsValid() || !Json->HasField(Key))
			{
				Log.Add(ELogVerbosity::Error, TEXT("Unable to read session settings!"));
				return;
			}
		}
		Settings.NumPublicConnections = ReadInt32Field(Json, TEXT("maxPublicPlayers"));
		Settings.NumPrivateConnections = ReadInt32Field(Json, TEXT("maxPrivatePlayers"));
		Settings.bShouldAdvertise = Json->GetBoolField(TEXT("shouldAdvertise"));
		Settings.bAllowJoinInProgress = Json->GetBoolField(TEXT("allowJoinInProgress"));
		Settings.bIsDedicated = Json->GetBoolField(TEXT("isDedicated"));
		Settings.bUsesStats = Json->GetBoolField(TEXT("usesStats"));
		Settings.bAllowInvites = Json->GetBoolField(TEXT("allowInvites"));
		Settings.bUsesPresence = Json->GetBoolField(TEXT("usesPresence"));
		Settings.bAllowJoinViaPresence = Json->GetBoolField(TEXT("allowJoinViaPresence"));
		Settings.bAllowJoinViaPresenceFriendsOnly = Json->GetBoolField(TEXT("allowJoinViaPresenceFriendsOnly"));
		Settings.BuildUniqueId = FCString::Atoi(*Json->GetStringField(TEXT("buildUniqueId")));

		const TSharedPtr<FJsonObject>* Attributes = nullptr;
		// The key check above only proves that attributes exists; if it isn't an object, the fixed
		// fields are kept and no attribute is read.
		if (Json->TryGetObjectField(TEXT("attributes"), Attributes) && Attributes && Attributes->IsValid())
		{
			// Attributes are added or replaced one by one. Settings missing from the record stay,
			// and a key that can't be parsed is logged without stopping the others.
			for (const auto& Pair : (*Attributes)->Values)
			{
				ReadSessionSettingFromJson(Pair.Key, *Attributes, Settings, Log);
			}
		}
	}

	bool ReadSessionSettingFromJson(const FString& Key, const TSharedPtr<FJsonObject>& Attributes, FOnlineSessionSettings& Settings, const FReadLog& Log)
	{
		// Keeps the name within the length an FName can hold. Only the name and suffix come from
		// the shortened text; values are still looked up with the full key.
		const FString Limited = Key.Left(1023);
		// Searching from the end allows underscores inside the name: GAME_MODE_s splits into
		// GAME_MODE and s. A key that ends in an underscore has no type letter and is refused.
		const int32 Separator = Limited.Find(TEXT("_"), ESearchCase::CaseSensitive, ESearchDir::FromEnd);
		if (Separator != INDEX_NONE && Attributes.IsValid() && Separator + 1 < Limited.Len())
		{
			const FName Name(*Limited.Left(Separator));
			// Only the one character after the last underscore selects the type, and it must be
			// lower case, as MakeAttributeJsonKey writes it.
			switch (Limited[Separator + 1])
			{
			case TEXT('b'):
				Settings.Set(Name, Attributes->GetBoolField(Key), EOnlineDataAdvertisementType::ViaOnlineService);
				return true;
			case TEXT('f'):
				Settings.Set(Name, static_cast<float>(Attributes->GetNumberField(Key)), EOnlineDataAdvertisementType::ViaOnlineService);
				return true;
			case TEXT('i'):
				Settings.Set(Name, JsonNumberToInt32(Attributes->GetNumberField(Key)), EOnlineDataAdvertisementType::ViaOnlineService);
				return true;
			case TEXT('s'):
				Settings.Set(Name, Attributes->GetStringField(Key), EOnlineDataAdvertisementType::ViaOnlineService);
				return true;
			default:
				break;
			}
		}
		Log.Add(ELogVerbosity::Warning, FString::Printf(TEXT("Failed to parse setting from key %s"), *Key));
		return false;
	}

	void ReadSessionInfoFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FOnlineSessionInfoKovo* SessionInfo, bool bCheckPort,
		const FReadLog& Log)
	{
		if (!CanReadInto(SessionInfo, TEXT("session info"), Json, Log))
		{
			return;
		}
		FString Text;
		// Fields absent from the record leave the present values in place, so the same info can be
		// read into repeatedly.
		if (Json->TryGetStringField(TEXT("id"), Text))
		{
			SessionInfo->SessionId = MakeShared<FUniqueNetIdString>(Text);
		}
		if (Json->TryGetStringField(TEXT("lastUpdated"), Text))
		{
			SessionInfo->LastUpdated = Text;
		}
		// The address object is never created here. Without it there is nowhere to store address
		// or port, but id and lastUpdated have already been taken.
		if (!SessionInfo->HostAddr.IsValid())
		{
			return;
		}
		if (Json->HasField(TEXT("serverAddress")))
		{
			FString Address = Json->GetStringField(TEXT("serverAddress"));
			// Only this written-out form of the IPv6 loopback is replaced by its IPv4 equivalent;
			// other spellings reach SetIp unchanged.
			if (Address.Equals(TEXT("0:0:0:0:0:0:0:1"), ESearchCase::IgnoreCase))
			{
				Address = TEXT("127.0.0.1");
			}
			bool bParsed = false;
			SessionInfo->HostAddr->SetIp(*Address, bParsed);
			// Text that SetIp can't parse gets a second try as a plain decimal number, the form
			// WriteSessionInfoToJson produces: 3232235777 is 192.168.1.1. Zero is not accepted as
			// an address.
			if (!bParsed)
			{
				uint32 Ip = 0;
				if (ParseDecimalIpv4(Address, Ip) && Ip != 0)
				{
					SessionInfo->HostAddr->SetIp(Ip);
					bParsed = true;
				}
			}
			// A bad address is only logged; the port is still read afterwards.
			if (!bParsed || !SessionInfo->HostAddr->IsValid())
			{
				Log.Add(ELogVerbosity::Error, FString::Printf(TEXT("Failed to parse ip address %s"), *Address));
			}
		}
		const int32 Port = ReadServerPortFromJson(InstanceName, Json, bCheckPort, Log);
		// Zero and negative values mean no usable port, and the address keeps the one it had.
		if (Port >= 1)
		{
			SessionInfo->HostAddr->SetPort(Port);
		}
	}

	// Returns 0 without a serverPort field. A value below 1 is handed back as it stands, so
	// callers have to test for that before using it.
	int32 ReadServerPortFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, bool bCheckNetDriver, const FReadLog& Log)
	{
		if (!Json.IsValid() || !Json->HasField(TEXT("serverPort")))
		{
			return 0;
		}
		const int32 Advertised = ReadInt32Field(Json, TEXT("serverPort"));
		if (Advertised >= 1 && bCheckNetDriver)
		{
			const int32 DriverPort = GetPortFromNetDriver(InstanceName);
			// A driver port of 0 means there is nothing to compare with. Otherwise the local
			// driver wins: advertised 7777 against driver 7778 logs the error and returns 7778.
			if (DriverPort != 0 && DriverPort != Advertised)
			{
				Log.Add(ELogVerbosity::Error,
					FString::Printf(TEXT("Port advertised [%d] does not match net driver port [%d], ignoring backend, but matchmaking will be broken."),
						Advertised, DriverPort));
				return DriverPort;
			}
		}
		return Advertised;
	}

	// Takes over only the open slot counts. The player lists are compared and differences logged,
	// but the local registrations are never changed to fit the record.
	void ReadNamedSessionUpdateFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FNamedOnlineSessionKovo* Session, bool bCheckPort)
	{
		if (!CanReadInto(Session, TEXT("session for update"), Json))
		{
			return;
		}
		ReadOpenConnections(Json, *Session);
		// Called for the mismatch message it can log; the returned port is not stored.
		ReadServerPortFromJson(InstanceName, Json, bCheckPort);

		// Ids from both lists go into one array, because the comparison doesn't care which kind of
		// slot a player holds. Entries that can't be read as a string are skipped.
		TArray<FString> BackendPlayers;
		for (const TCHAR* Key : {TEXT("publicPlayers"), TEXT("privatePlayers")})
		{
			const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
			if (Json->TryGetArrayField(Key, Values) && Values)
			{
				for (const TSharedPtr<FJsonValue>& Value : *Values)
				{
					FString Id;
					if (Value.IsValid() && Value->TryGetString(Id))
					{
						BackendPlayers.Add(Id);
					}
				}
			}
		}

		int32 Matches = 0;
		for (const FUniqueNetIdRef& Player : Session->RegisteredPlayers)
		{
			const FString PlayerText = Player->ToString();
			if (BackendPlayers.ContainsByPredicate([&PlayerText](const FString& Id) { return Id.Equals(PlayerText, ESearchCase::IgnoreCase); }))
			{
				++Matches;
			}
		}

		const FOnlineSessionSettings& Settings = Session->SessionSettings;
		const int32 Registered = Session->RegisteredPlayers.Num();
		bool bMismatch = false;
		// Players whose registration is still pending are expected to be missing from the record:
		// with 4 registered locally and 1 pending, 3 matches are right.
		if (Matches != Registered - Session->PendingRegistrationCount)
		{
			KOVO_LOG(Warning, TEXT("Local registration view mismatch"));
			bMismatch = true;
		}
		// The same idea from the other side: a pending unregistration may still be listed
		// remotely. With 4 ids in the record and 1 pending removal, 3 matches are right.
		if (Matches != BackendPlayers.Num() - Session->PendingUnregistrationCount)
		{
			KOVO_LOG(Warning, TEXT("Remote registration view mismatch"));
			bMismatch = true;
		}
		// Public and private slots in use, added together. With maxima of 8 and 2 and 5 and 2
		// still open, 3 are taken; that agrees with 4 local players of whom 1 is pending
		// registration, as 0 - 1 + 4 = 3.
		const int32 TakenSlots =
			Settings.NumPublicConnections - Session->NumOpenPublicConnections - Session->NumOpenPrivateConnections + Settings.NumPrivateConnections;
		if (TakenSlots != Session->PendingUnregistrationCount - Session->PendingRegistrationCount + Registered)
		{
			KOVO_LOG(Warning, TEXT("Open slots count mismatch"));
			bMismatch = true;
		}
		// Each check has logged its own line by now; this adds the numbers behind them once,
		// however many failed.
		if (bMismatch)
		{
			KOVO_LOG(Warning,
				TEXT("Session: %s, mismatch in player registration \n maxpub: %d maxpriv: %d\n openpub: %d openpriv: %d\n backend: %d local: %d nummatches: %d\n pendingadds: %d pendingremoves: %d"),
				*Session->SessionName.ToString(), Settings.NumPublicConnections, Settings.NumPrivateConnections, Session->NumOpenPublicConnections,
				Session->NumOpenPrivateConnections, BackendPlayers.Num(), Registered, Matches, Session->PendingRegistrationCount,
				Session->PendingUnregistrationCount);
		}
	}

	FString GetComparisonOpJsonName(EOnlineComparisonOp::Type Op)
	{
		switch (Op)
		{
		case EOnlineComparisonOp::Equals:
			return TEXT("EQUAL");
		case EOnlineComparisonOp::NotEquals:
			return TEXT("NOT_EQUAL");
		case EOnlineComparisonOp::GreaterThan:
			return TEXT("GREATER_THAN");
		case EOnlineComparisonOp::GreaterThanEquals:
			return TEXT("GREATER_THAN_OR_EQUAL");
		case EOnlineComparisonOp::LessThan:
			return TEXT("LESS_THAN");
		case EOnlineComparisonOp::LessThanEquals:
			return TEXT("LESS_THAN_OR_EQUAL");
		case EOnlineComparisonOp::Near:
			return TEXT("DISTANCE");
		case EOnlineComparisonOp::In:
			return TEXT("IN");
		case EOnlineComparisonOp::NotIn:
			return TEXT("NOT_IN");
		}
		// Reached only by a value that has no case above, which is then treated as a test for
		// equality.
		return TEXT("EQUAL");
	}

	static FString SearchParamText(const FOnlineSessionSearchParam& Param)
	{
		return FString::Printf(TEXT("Value=%s : %s"), *Param.Data.ToString(), EOnlineComparisonOp::ToString(Param.ComparisonOp));
	}

	void WriteSearchParamToJson(FJsonWriterBase& Writer, FName Name, const FOnlineSessionSearchParam& Param)
	{
		FString Key;
		bool bWritten = false;
		if (MakeAttributeJsonKey(Name.ToString(), Param.Data, Key))
		{
			const FString Type = GetComparisonOpJsonName(Param.ComparisonOp);
			// Called only once a value is known to be writable, so a refused parameter leaves no
			// half-finished object in the criteria array. Each case that calls it must also close
			// the object.
			auto Begin = [&] {
				Writer.WriteObjectStart();
				Writer.WriteValue(TEXT("type"), Type);
				Writer.WriteValue(TEXT("key"), Key);
			};
			switch (Param.Data.GetType())
			{
			case EOnlineKeyValuePairDataType::Int32:
			{
				int32 Value = 0;
				Param.Data.GetValue(Value);
				Begin();
				Writer.WriteValue(TEXT("value"), Value);
				Writer.WriteObjectEnd();
				bWritten = true;
				break;
			}
			case EOnlineKeyValuePairDataType::Float:
			{
				float Value = 0.0f;
				Param.Data.GetValue(Value);
				Begin();
				Writer.WriteValue(TEXT("value"), Value);
				Writer.WriteObjectEnd();
				bWritten = true;
				break;
			}
			case EOnlineKeyValuePairDataType::Bool:
			{
				bool Value = false;
				Param.Data.GetValue(Value);
				Begin();
				Writer.WriteValue(TEXT("value"), Value);
				Writer.WriteObjectEnd();
				bWritten = true;
				break;
			}
			case EOnlineKeyValuePairDataType::String:
			{
				FString Value;
				Param.Data.GetValue(Value);
				// Comparing with an empty string isn't sent; the parameter is dropped with the
				// warning below.
				if (!Value.IsEmpty())
				{
					Begin();
					Writer.WriteValue(TEXT("value"), Value);
					Writer.WriteObjectEnd();
					bWritten = true;
				}
				break;
			}
			default:
				break;
			}
		}
		if (!bWritten)
		{
			KOVO_LOG(Warning, TEXT("Unable to write search parameter %s"), *SearchParamText(Param));
		}
	}

	void WriteTokenizedSearchParamToJson(FJsonWriterBase& Writer, FName Name, const FOnlineSessionSearchParam& Param)
	{
		FString Key;
		FString Value;
		// MakeAttributeJsonKey also accepts numbers and booleans, so the string type is tested
		// separately. Every check comes before the first write, which keeps the surrounding array
		// well formed on failure.
		if (!MakeAttributeJsonKey(Name.ToString(), Param.Data, Key) || Param.Data.GetType() != EOnlineKeyValuePairDataType::String)
		{
			KOVO_LOG(Warning, TEXT("Unable to write tokenized search parameter %s"), *SearchParamText(Param));
			return;
		}
		Param.Data.GetValue(Value);
		if (Value.IsEmpty())
		{
			KOVO_LOG(Warning, TEXT("Unable to write tokenized search parameter %s"), *SearchParamText(Param));
			return;
		}
		TArray<FString> Pieces;
		// Empty pieces are discarded: "a;;b" gives a and b, while ";" gives nothing and ends in
		// the warning below.
		Value.ParseIntoArray(Pieces, TEXT(";"), true);
		if (Pieces.Num() == 0)
		{
			KOVO_LOG(Warning, TEXT("No tokenized search elements in parameter %s"), *SearchParamText(Param));
			return;
		}
		Writer.WriteObjectStart();
		Writer.WriteValue(TEXT("type"), GetComparisonOpJsonName(Param.ComparisonOp));
		Writer.WriteValue(TEXT("key"), Key);
		Writer.WriteArrayStart(TEXT("value"));
		for (const FString& Piece : Pieces)
		{
			Writer.WriteValue(Piece);
		}
		Writer.WriteArrayEnd();
		Writer.WriteObjectEnd();
	}

	void WriteSessionSearchToJson(FJsonWriterBase& Writer, const FOnlineSessionSearch& Search)
	{
		Writer.WriteObjectStart();
		// A copy, because Search is const and the keys with fields of their own are removed from
		// it below.
		FOnlineSearchSettings Query = Search.QuerySettings;
		bool bDedicatedOnly = false;
		bool bEmptyOnly = false;
		bool bNonEmptyOnly = false;
		int32 MinSlots = 0;
		FString ExcludeIds;
		// A key that isn't set leaves its variable at the starting value above, which means no
		// restriction.
		Query.Get(SEARCH_KEY_DEDICATED_ONLY, bDedicatedOnly);
		Query.Get(SEARCH_KEY_EMPTY_SERVERS_ONLY, bEmptyOnly);
		Query.Get(SEARCH_KEY_NONEMPTY_SERVERS_ONLY, bNonEmptyOnly);
		Query.Get(SEARCH_KEY_MIN_SLOTS_AVAILABLE, MinSlots);
		Query.Get(SEARCH_KEY_EXCLUDE_UNIQUE_IDS, ExcludeIds);
		for (const FName& Special : {SEARCH_KEY_DEDICATED_ONLY, SEARCH_KEY_EMPTY_SERVERS_ONLY, SEARCH_KEY_NONEMPTY_SERVERS_ONLY,
				 SEARCH_KEY_MIN_SLOTS_AVAILABLE, SEARCH_KEY_EXCLUDE_UNIQUE_IDS})
		{
			// These five are written as separate fields after the array, so they must be gone
			// before the loop or they would appear as criteria too.
			Query.SearchParams.Remove(Special);
		}

		Writer.WriteArrayStart(TEXT("criteria"));
		for (const auto& Pair : Query.SearchParams)
		{
			// These keys are passed over and get no field elsewhere in the query.
			if (Pair.Key == SEARCH_KEY_MAPNAME || Pair.Key == SEARCH_KEY_SECURE_SERVERS_ONLY || Pair.Key == SEARCH_KEY_PRESENCE)
			{
				continue;
			}
			// In and NotIn compare with a list, so their value is split into an array; the other
			// operators send a single value.
			if (Pair.Value.ComparisonOp == EOnlineComparisonOp::In || Pair.Value.ComparisonOp == EOnlineComparisonOp::NotIn)
			{
				WriteTokenizedSearchParamToJson(Writer, Pair.Key, Pair.Value);
			}
			else
			{
				WriteSearchParamToJson(Writer, Pair.Key, Pair.Value);
			}
		}
		Writer.WriteArrayEnd();

		if (bDedicatedOnly)
		{
			Writer.WriteValue(TEXT("requireDedicated"), true);
		}
		// Empty-only takes precedence: if both flags are set, the non-empty one is ignored with a
		// warning and just maxCurrentPlayers is written.
		if (bEmptyOnly)
		{
			if (bNonEmptyOnly)
			{
				KOVO_LOG(Warning, TEXT("Can't have empty and non-empty search criteria at the same time!  Ignoring non-empty."));
			}
			Writer.WriteValue(TEXT("maxCurrentPlayers"), 0);
		}
		else if (bNonEmptyOnly)
		{
			Writer.WriteValue(TEXT("minCurrentPlayers"), 1);
		}
		if (MinSlots > 0)
		{
			Writer.WriteValue(TEXT("openPlayersRequired"), MinSlots);
		}
		if (!ExcludeIds.IsEmpty())
		{
			TArray<FString> Excluded;
			ExcludeIds.ParseIntoArray(Excluded, TEXT(";"), true);
			// Text made up of separators alone gives no ids; the field is then left out instead of
			// being sent as an empty array.
			if (Excluded.Num() == 0)
			{
				KOVO_LOG(Warning, TEXT("Failed to parse excluded users search criteria %s"), *ExcludeIds);
			}
			else
			{
				Writer.WriteArrayStart(TEXT("excludePlayers"));
				for (const FString& Id : Excluded)
				{
					Writer.WriteValue(Id);
				}
				Writer.WriteArrayEnd();
			}
		}
		// The same text form that WriteSessionSettingsToJson uses for a session's build id, so
		// both sides of the comparison look alike.
		Writer.WriteValue(TEXT("buildUniqueId"), FString::Printf(TEXT("%d"), FApp::GetBuildUniqueId()));
		Writer.WriteValue(TEXT("maxResults"), Search.MaxSearchResults);
		Writer.WriteObjectEnd();
	}
}
