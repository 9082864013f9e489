// The matchmaking service's session document: written from and read into the engine's session
// records. Game thread, but for the readings that are given what they need (a log that keeps
// its lines, FSearchResultReadContext): those run on any thread.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "IPAddress.h"
#include "OnlineSessionSettings.h"
#include "Serialization/JsonWriter.h"

class FOnlineSessionKovo;
class FOnlineSessionInfoKovo;
class FNamedOnlineSessionKovo;

namespace OnlineSessionJsonKovo
{
	/** The session interface of an instance, for the writers and readers that are given only its name. */
	void RegisterSessionInterface(FName InstanceName, FOnlineSessionKovo* SessionInterface);
	void UnregisterSessionInterface(FOnlineSessionKovo* SessionInterface);
	FOnlineSessionKovo* FindSessionInterface(FName InstanceName);

	/** The attribute key of a named setting ("MAPNAME_s"); false for a type without a suffix. */
	bool MakeAttributeJsonKey(const FString& Name, const FVariantData& Value, FString& OutKey);

	/** A JSON number as an int32: truncated toward zero, exact for every int32, clamped outside. */
	int32 JsonNumberToInt32(double Number);

	void WriteNamedSessionToJson(FName InstanceName, FJsonWriterBase& Writer, const FNamedOnlineSession* Session);
	void WriteSessionToJson(FName InstanceName, FJsonWriterBase& Writer, const FOnlineSession* Session);
	void WriteSessionSettingsToJson(FJsonWriterBase& Writer, const FOnlineSessionSettings& Settings);
	void WriteSessionSettingToJson(FJsonWriterBase& Writer, FName SettingName, const FOnlineSessionSetting& Setting);
	void WriteSessionInfoToJson(FJsonWriterBase& Writer, const FOnlineSessionInfoKovo* SessionInfo);

	/** The matchmaking request of a search. */
	void WriteSessionSearchToJson(FJsonWriterBase& Writer, const FOnlineSessionSearch& Search);
	void WriteSearchParamToJson(FJsonWriterBase& Writer, FName Name, const FOnlineSessionSearchParam& Param);
	void WriteTokenizedSearchParamToJson(FJsonWriterBase& Writer, FName Name, const FOnlineSessionSearchParam& Param);
	FString GetComparisonOpJsonName(EOnlineComparisonOp::Type Op);

	/** A line a reading writes. */
	struct FReadLine
	{
		ELogVerbosity::Type Verbosity = ELogVerbosity::Log;
		FString Text;
	};

	/**
	 * Where a reading's lines go: to the log at once, or, for a reading off the game thread (which
	 * writes no log), kept in order for its completion to write with WriteLines.
	 */
	class FReadLog
	{
	public:
		/** Writes each line at once. */
		FReadLog() = default;
		/** Keeps each line in InLines. */
		explicit FReadLog(TArray<FReadLine>& InLines) : Lines(&InLines) {}

		void Add(ELogVerbosity::Type Verbosity, FString Text) const;

	private:
		TArray<FReadLine>* Lines = nullptr;
	};

	/** Writes kept lines in their order, as the reading would have written them. */
	void WriteLines(const TArray<FReadLine>& Lines);

	/** Whether readings for the instance give sessions their owner's id (its subsystem has an identity to name users). */
	bool CanReadOwnerIds(FName InstanceName);

	void ReadNamedSessionFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FNamedOnlineSession* Session);
	void ReadSessionFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FOnlineSession* Session, bool bCheckPort);
	void ReadNamedSessionUpdateFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FNamedOnlineSessionKovo* Session, bool bCheckPort);
	void ReadSessionSettingsFromJson(const TSharedPtr<FJsonObject>& Json, FOnlineSessionSettings& Settings, const FReadLog& Log = FReadLog());
	bool ReadSessionSettingFromJson(const FString& Key, const TSharedPtr<FJsonObject>& Attributes, FOnlineSessionSettings& Settings, const FReadLog& Log = FReadLog());
	/** bCheckPort compares the port with the instance's net driver (game thread); without it InstanceName is not used. */
	void ReadSessionInfoFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FOnlineSessionInfoKovo* SessionInfo, bool bCheckPort,
		const FReadLog& Log = FReadLog());
	int32 ReadServerPortFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, bool bCheckNetDriver, const FReadLog& Log = FReadLog());

	/**
	 * What reading search results needs of the game, as plain values taken on the game thread when
	 * the search is made, so that the reading itself can run on any thread.
	 */
	struct FSearchResultReadContext
	{
		/** The search's default settings, which every result starts from; null for none. */
		TSharedPtr<const FOnlineSessionSettings, ESPMode::ThreadSafe> DefaultSettings;
		/** A blank address of the socket subsystem, copied for each result's host; null without one. */
		TSharedPtr<const FInternetAddr, ESPMode::ThreadSafe> BlankHostAddr;
		/** Results carry their owner's id (see CanReadOwnerIds). */
		bool bReadOwnerIds = false;
		/** The game's build, the one a usable result is for. */
		int32 BuildUniqueId = 0;
	};

	/**
	 * One search result read from a session document: true when it is usable (a valid session id
	 * and host address, of this build); false, with the reasons in Log, when it is not (OutResult
	 * is then not to be used). Reads nothing but its arguments.
	 */
	bool ReadSearchResultFromJson(const TSharedPtr<FJsonObject>& Json, const FSearchResultReadContext& Context, FOnlineSessionSearchResult& OutResult,
		const FReadLog& Log);
}
