#include "Engine/World.h"
#include "GameFramework/GameStateBase.h"

UEngine* GEngine = nullptr;

UClass* UObject::StaticClass()
{
	static UClass ClassObject(TEXT("Object"), nullptr);
	return &ClassObject;
}

FWorldContext& UEngine::CreateNewWorldContext(EWorldType::Type WorldType)
{
	FWorldContext& Context = WorldContexts.Add_GetRef(MakeUnique<FWorldContext>());
	Context.WorldType = WorldType;
	return Context;
}

void UEngine::DestroyWorldContext(UWorld* World)
{
	for (int32 Index = 0; Index < WorldContexts.Num(); ++Index)
	{
		if (WorldContexts[Index].World() == World)
		{
			WorldContexts.RemoveAt(Index);
			return;
		}
	}
}
