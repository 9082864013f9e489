// The matchmaking service's session document: written from and read into the engine's session
// records. Game thread.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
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

	void ReadNamedSessionFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FNamedOnlineSession* Session);
	void ReadSessionFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FOnlineSession* Session, bool bCheckPort);
	void ReadNamedSessionUpdateFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FNamedOnlineSessionKovo* Session, bool bCheckPort);
	void ReadSessionSettingsFromJson(const TSharedPtr<FJsonObject>& Json, FOnlineSessionSettings& Settings);
	bool ReadSessionSettingFromJson(const FString& Key, const TSharedPtr<FJsonObject>& Attributes, FOnlineSessionSettings& Settings);
	void ReadSessionInfoFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, FOnlineSessionInfoKovo* SessionInfo, bool bCheckPort);
	int32 ReadServerPortFromJson(FName InstanceName, const TSharedPtr<FJsonObject>& Json, bool bCheckNetDriver);
}
