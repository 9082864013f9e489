// Worlds and the engine's list of world contexts.
#pragma once

#include "GameFramework/GameStateBase.h"
#include "UObject/Object.h"

namespace EWorldType
{
	enum Type
	{
		None,
		Game,
		Editor,
		PIE,
		EditorPreview,
		GamePreview,
		Inactive,
	};
}

class OBJECTS_API UWorld : public UObject
{
	DECLARE_KOVO_CLASS(UWorld, UObject)

public:
	EWorldType::Type WorldType = EWorldType::None;

	AGameStateBase* GetGameState() const { return GameState; }
	template <typename T>
	T* GetGameState() const
	{
		return Cast<T>(static_cast<UObject*>(GameState));
	}
	// Not owned by the world.
	void SetGameState(AGameStateBase* InGameState) { GameState = InGameState; }

private:
	AGameStateBase* GameState = nullptr;
};

struct OBJECTS_API FWorldContext
{
	EWorldType::Type WorldType = EWorldType::None;

	UWorld* World() const { return ThisCurrentWorld; }
	// Not owned by the context.
	void SetCurrentWorld(UWorld* World) { ThisCurrentWorld = World; }

private:
	UWorld* ThisCurrentWorld = nullptr;
};

class OBJECTS_API UEngine : public UObject
{
	DECLARE_KOVO_CLASS(UEngine, UObject)

public:
	const TIndirectArray<FWorldContext>& GetWorldContexts() const { return WorldContexts; }
	FWorldContext& CreateNewWorldContext(EWorldType::Type WorldType);
	void DestroyWorldContext(UWorld* World);

private:
	TIndirectArray<FWorldContext> WorldContexts;
};

// The running engine, or null (hosts and tests set it).
extern OBJECTS_API UEngine* GEngine;
