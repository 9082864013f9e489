#include "XmppModule.h"

#include <atomic>

#include "XmppConnectionStrophe.h"

#include <strophe.h>

DEFINE_LOG_CATEGORY(LogXmpp);

IMPLEMENT_ENGINE_MODULE(FXmppModule, XMPP);

namespace
{
// Made once: a name made from text looks the text up in the name table, and Get runs every frame.
const FName& ModuleName()
{
	static const FName Name(TEXT("XMPP"));
	return Name;
}
}

// The started module, so that Get (every frame, from any thread) takes neither the module
// manager's lock nor its search; null before StartupModule ends and from ShutdownModule on.
static std::atomic<FXmppModule*> StartedModule{nullptr};

FXmppModule& FXmppModule::Get()
{
	if (FXmppModule* Module = StartedModule.load(std::memory_order_acquire))
	{
		return *Module;
	}
	return FModuleManager::LoadModuleChecked<FXmppModule>(ModuleName());
}

bool FXmppModule::IsAvailable()
{
	return FModuleManager::Get().IsModuleLoaded(ModuleName());
}

void FXmppModule::StartupModule()
{
	xmpp_initialize();
	TickHandle = FTicker::GetCoreTicker().AddTicker(FTickerDelegate::CreateRaw(this, &FXmppModule::Tick), 0.0f);
	StartedModule.store(this, std::memory_order_release);
}

void FXmppModule::ShutdownModule()
{
	StartedModule.store(nullptr, std::memory_order_release);
	FTicker::GetCoreTicker().RemoveTicker(TickHandle);
	TickHandle.Reset();
	for (FConnectionEntry& Entry : Connections)
	{
		PendingRemovals.Add(Entry.Connection);
	}
	Connections.Reset();
	ProcessPendingRemovals();
	xmpp_shutdown();
}

IXmppConnectionPtr FXmppModule::GetConnection(const FString& UserId) const
{
	for (const FConnectionEntry& Entry : Connections)
	{
		if (Entry.UserId == UserId)
		{
			return Entry.Connection;
		}
	}
	return nullptr;
}

IXmppConnectionRef FXmppModule::CreateConnection(const FString& UserId)
{
	if (IXmppConnectionPtr Existing = GetConnection(UserId))
	{
		return Existing.ToSharedRef();
	}
	TSharedRef<FXmppConnectionStrophe, ESPMode::ThreadSafe> Connection = MakeShared<FXmppConnectionStrophe, ESPMode::ThreadSafe>();
	Connections.Add(FConnectionEntry{UserId, Connection});
	LOG_LINE(LogXmpp, Verbose, TEXT("Created the connection of %s"), *UserId);
	return Connection;
}

void FXmppModule::RemoveConnection(const FString& UserId)
{
	for (int32 Index = 0; Index < Connections.Num(); ++Index)
	{
		if (Connections[Index].UserId == UserId)
		{
			Connections[Index].Connection->MarkRemoved();
			PendingRemovals.Add(Connections[Index].Connection);
			Connections.RemoveAt(Index);
			LOG_LINE(LogXmpp, Verbose, TEXT("Removing the connection of %s"), *UserId);
			return;
		}
	}
}

void FXmppModule::RemoveConnection(const IXmppConnectionRef& Connection)
{
	for (int32 Index = 0; Index < Connections.Num(); ++Index)
	{
		if (&Connections[Index].Connection.Get() == &Connection.Get())
		{
			RemoveConnection(FString(Connections[Index].UserId));
			return;
		}
	}
}

void FXmppModule::ProcessPendingRemovals()
{
	// Shutting a connection down joins its thread; the list is taken first so that nothing
	// done meanwhile changes it under the loop.
	TArray<TSharedRef<FXmppConnectionStrophe, ESPMode::ThreadSafe>> Removed = MoveTemp(PendingRemovals);
	PendingRemovals.Reset();
	for (const TSharedRef<FXmppConnectionStrophe, ESPMode::ThreadSafe>& Connection : Removed)
	{
		Connection->Shutdown();
	}
}

bool FXmppModule::Tick(float /*DeltaTime*/)
{
	ProcessPendingRemovals();
	// A handler that pumps the ticker gets nothing from here: the outer tick is still walking.
	if (bTicking)
	{
		return true;
	}
	bTicking = true;
	// Handlers may create and remove connections: walk a copy.
	for (const FConnectionEntry& Entry : Connections)
	{
		TickingConnections.Add(Entry.Connection);
	}
	for (const TSharedRef<FXmppConnectionStrophe, ESPMode::ThreadSafe>& Connection : TickingConnections)
	{
		Connection->ProcessEvents();
	}
	TickingConnections.Reset();
	bTicking = false;
	return true;
}

bool FXmppModule::HandleXmppCommand(const TCHAR* Cmd, FOutputDevice& Ar)
{
	if (!FParse::Command(&Cmd, TEXT("XMPP")))
	{
		return false;
	}
	if (FParse::Command(&Cmd, TEXT("DUMP")))
	{
		Ar.Logf(TEXT("XMPP connections: %d"), Connections.Num());
		for (const FConnectionEntry& Entry : Connections)
		{
			const FXmppConnectionStrophe& Connection = Entry.Connection.Get();
			Ar.Logf(TEXT("  UserId=%s Jid=%s Status=%s Server=%s:%d"), *Entry.UserId, *Connection.GetUserJid().GetFullPath(),
				EXmppLoginStatus::ToString(Connection.GetLoginStatus()), *Connection.GetServer().ServerAddr, Connection.GetServer().ServerPort);
		}
		return true;
	}
	return false;
}
