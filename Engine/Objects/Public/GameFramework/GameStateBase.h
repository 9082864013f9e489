// Actors, the game state and the player state.
#pragma once

#include "OnlineSubsystemTypes.h"
#include "UObject/Object.h"

class OBJECTS_API AActor : public UObject
{
	DECLARE_KOVO_CLASS(AActor, UObject)
};

// A replicated unique net id: empty or holding an id. Its text is "INVALID" when it holds no
// valid id.
struct OBJECTS_API FUniqueNetIdRepl
{
	FUniqueNetIdRepl() = default;
	explicit FUniqueNetIdRepl(const FUniqueNetIdPtr& InId) : UniqueNetId(InId) {}

	bool IsValid() const { return UniqueNetId.IsValid() && UniqueNetId->IsValid(); }
	FString ToString() const { return IsValid() ? UniqueNetId->ToString() : FString(TEXT("INVALID")); }
	const FUniqueNetIdPtr& GetUniqueNetId() const { return UniqueNetId; }
	void SetUniqueNetId(const FUniqueNetIdPtr& InId) { UniqueNetId = InId; }

private:
	FUniqueNetIdPtr UniqueNetId;
};

class OBJECTS_API APlayerState : public AActor
{
	DECLARE_KOVO_CLASS(APlayerState, AActor)

public:
	FUniqueNetIdRepl UniqueId;

	FString GetPlayerName() const { return PlayerNamePrivate; }
	void SetPlayerName(const FString& S) { PlayerNamePrivate = S; }

private:
	FString PlayerNamePrivate;
};

class OBJECTS_API AGameStateBase : public AActor
{
	DECLARE_KOVO_CLASS(AGameStateBase, AActor)

public:
	// Not owned by the game state.
	TArray<APlayerState*> PlayerArray;
};
