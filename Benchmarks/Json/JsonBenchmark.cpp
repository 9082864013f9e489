// Our JSON against RapidJSON's own DOM on two large answers: text into FJsonObject (and on
// into records), and the DOM written back condensed and pretty. RapidJSON's Document, Writer
// and PrettyWriter run in the same process on the same text as the reference.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkDocuments.h"
#include "BenchmarkRecords.h"
#include "BenchmarkSummary.h"
#include "CoreMinimal.h"
#include "HeapCounter.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

using namespace KovoBench;

namespace
{
// The guarantees our reader gives that RapidJSON's default parse does not: UTF-8 validation and
// exact numbers. The summary shows this form as well, for scale.
constexpr unsigned StrictRapidJsonFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;

using FCondensedWriter = TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>;
using FPrettyWriter = TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>;

// Each registered benchmark keeps a raw pointer to its document, so a document must stay at one
// address until RunAndReport returns. That is why main holds them through unique_ptr: growth of
// the vector moves the pointers, not the documents.
struct FDocument
{
	std::string Name;
	std::string Text;
	FString TextUtf16;
	// Filled by Prepare, together with TextUtf16 and ReferenceDom, and then shared by the
	// benchmarks that start from a finished DOM, so their parsing is not timed there.
	TSharedPtr<FJsonObject> Dom;
	rapidjson::Document ReferenceDom;
	// Reads the DOM into the document's records and returns how many top-level entries they hold.
	std::function<int32(const TSharedPtr<FJsonObject>&)> ReadRecords;
	// Counted by main straight from the DOM before Prepare runs, which compares it with what
	// ReadRecords returns.
	int32 ExpectedEntries = 0;
};

// The reader copies the bytes once (with the spare bytes its parser needs), as from a body.
TSharedPtr<FJsonObject> Parse(const std::string& Utf8)
{
	TSharedPtr<FJsonObject> Object;
	const TSharedRef<FJsonReader> Reader = TJsonReaderFactory<>::CreateFromUtf8(Utf8.data(), static_cast<int64>(Utf8.size()));
	// A refused text gives null whatever the reader left in Object, so callers need to test only
	// the pointer.
	if (!FJsonSerializer::Deserialize(Reader, Object))
	{
		return nullptr;
	}
	return Object;
}

// Adds up the lengths of the named arrays without going through the records, which gives Prepare a
// second count to hold against them. Lists of 3, 0 and 2 entries give 5.
int32 CountEntries(const TSharedPtr<FJsonObject>& Dom, std::initializer_list<const TCHAR*> Lists)
{
	int32 Count = 0;
	for (const TCHAR* List : Lists)
	{
		Count += Dom->GetArrayField(List).Num();
	}
	return Count;
}

// Parses both DOMs and checks that ours reads back what it writes, so that a broken parse or
// writer cannot pass as a fast one.
bool Prepare(FDocument& Document)
{
	// Converted once here, so that ParseFromFString times only the parse and not the conversion
	// from UTF-8.
	Document.TextUtf16 = FString::FromUtf8(Document.Text);
	Document.Dom = Parse(Document.Text);
	if (!Document.Dom.IsValid())
	{
		Fail(Document.Name + ": our reader refused the document");
		return false;
	}
	// Parsing from a pointer and a length leaves Text unchanged (it is not RapidJSON's in-situ
	// parse), so the same bytes can serve every later run.
	Document.ReferenceDom.Parse(Document.Text.data(), Document.Text.size());
	if (Document.ReferenceDom.HasParseError())
	{
		Fail(Document.Name + ": RapidJSON refused the document");
		return false;
	}
	// Both print policies are checked because both are benchmarked. The comparison is between
	// DOMs, so differences in white space do not matter.
	for (const bool bPretty : {false, true})
	{
		FString Written;
		bool bWritten = false;
		if (bPretty)
		{
			bWritten = FJsonSerializer::Serialize(Document.Dom, TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Written));
		}
		else
		{
			bWritten = FJsonSerializer::Serialize(Document.Dom, TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Written));
		}
		TSharedPtr<FJsonObject> Reread;
		// The order matters: Reread is compared only once writing and reading have both succeeded,
		// since before that it may still be null.
		if (!bWritten || !FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Written), Reread) ||
			!FJsonValue::CompareEqual(FJsonValueObject(Document.Dom), FJsonValueObject(Reread)))
		{
			Fail(Document.Name + (bPretty ? ": the pretty" : ": the condensed") + " text does not read back as the same DOM");
			return false;
		}
	}
	// Records that lost entries would also be quicker to fill, so a wrong count keeps the document
	// out of the benchmarks.
	const int32 Entries = Document.ReadRecords(Document.Dom);
	if (Entries != Document.ExpectedEntries)
	{
		Fail(Document.Name + ": the records hold " + std::to_string(Entries) + " entries, the DOM " +
			std::to_string(Document.ExpectedEntries));
		return false;
	}
	return true;
}

void MeasureMemory(const FDocument& Document)
{
	const double InputBytes = static_cast<double>(Document.Text.size());

	// The reader owns its copy of the text; that copy is the input, not the DOM.
	const TSharedRef<FJsonReader> Reader = TJsonReaderFactory<>::CreateFromUtf8(Document.Text);
	// Declared outside the window and still alive when it closes, so NetBytes counts what the
	// finished DOM keeps.
	TSharedPtr<FJsonObject> Dom;
	Heap::Open(Heap::EScope::CallingThread);
	const bool bParsed = FJsonSerializer::Deserialize(Reader, Dom);
	const Heap::FWindow Ours = Heap::Close();

	Heap::Open(Heap::EScope::CallingThread);
	Heap::FWindow Reference;
	{
		// Constructed inside the window, so that whatever the Document allocates for itself counts
		// as well as the values.
		rapidjson::Document ReferenceDom;
		ReferenceDom.Parse(Document.Text.data(), Document.Text.size());
		// Read while ReferenceDom is still alive. After the closing brace its memory is freed, and
		// the net figure would no longer show what the DOM retains.
		Reference = Heap::Read();
	}
	Heap::Close();
	// Tested only after both windows are closed, so this return leaves none open.
	if (!bParsed)
	{
		Fail(Document.Name + ": parse failed while measuring memory");
		return;
	}

	// Gives the size and its multiple of the input: 2,500,000 bytes for an input of 1,000,000 end
	// in " (2.50x input)".
	auto Describe = [InputBytes](int64_t Bytes) {
		char Factor[32];
		std::snprintf(Factor, sizeof(Factor), " (%.2fx input)", static_cast<double>(Bytes) / InputBytes);
		return FormatBytes(static_cast<double>(Bytes)) + Factor;
	};
	// Only our own ratio is judged; RapidJSON's figure is shown beside it. The limit is inclusive:
	// for 1,000,000 bytes of input, a peak of 3,000,000 passes.
	const double PeakRatio = static_cast<double>(Ours.PeakBytes) / InputBytes;
	AddFigure("DOM peak during parse, " + Document.Name + " (ratio: to input " + FormatBytes(InputBytes) + ")",
		Describe(Ours.PeakBytes), Describe(Reference.PeakBytes), PeakRatio, "<= 3.00", PeakRatio <= 3.0);
	const double RetainedRatio = static_cast<double>(Ours.NetBytes) / InputBytes;
	AddFigure("DOM retained after parse, " + Document.Name + " (ratio: to input)", Describe(Ours.NetBytes),
		Describe(Reference.NetBytes), RetainedRatio, "<= 3.00", RetainedRatio <= 3.0);
	AddInfo("heap blocks of the parse, " + Document.Name, std::to_string(Ours.Allocations), std::to_string(Reference.Allocations));
}

// Registers the bodies without running them, then names the pairs to compare. The comparisons find
// benchmarks by their full name, so a name changed in a Register call must change in the
// AddSpeedComparison calls too.
void RegisterBenchmarks(FDocument& Document)
{
	// The document's name is part of each benchmark name, as in "Json/catalog 5 MiB/Parse/Ours",
	// so two documents need different names.
	const std::string Prefix = "Json/" + Document.Name + "/";
	const int64_t Bytes = static_cast<int64_t>(Document.Text.size());
	auto Register = [&](const std::string& Name, std::function<void(benchmark::State&)> Body) {
		// Body and Bytes are held by value because the closure runs after this function has
		// returned. The rate is based on the input text's size for writers too, not on what they
		// write, so both sides of a comparison divide by the same bytes: 10 iterations over
		// 1,000,000 bytes count as 10,000,000.
		benchmark::RegisterBenchmark((Prefix + Name).c_str(), [Body = std::move(Body), Bytes](benchmark::State& State) {
			Body(State);
			State.SetBytesProcessed(State.iterations() * Bytes);
		})->Unit(benchmark::kMillisecond)->UseRealTime();
	};
	FDocument* Doc = &Document;

	// Text as it arrives (UTF-8 bytes) into a DOM, released again, as an answer's handler does.
	Register("Parse/Ours", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			TSharedPtr<FJsonObject> Dom = Parse(Doc->Text);
			benchmark::DoNotOptimize(Dom.Get());
		}
	});
	Register("Parse/RapidJSON", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			// A new Document each time, so that allocating and freeing its memory is timed, as it
			// is for our DOM.
			rapidjson::Document Dom;
			Dom.Parse(Doc->Text.data(), Doc->Text.size());
			benchmark::DoNotOptimize(&Dom);
		}
	});
	Register("Parse/RapidJSONStrict", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			rapidjson::Document Dom;
			Dom.Parse<StrictRapidJsonFlags>(Doc->Text.data(), Doc->Text.size());
			benchmark::DoNotOptimize(&Dom);
		}
	});
	// The same from the FString that a response's GetContentAsString gives.
	Register("ParseFromFString/Ours", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			TSharedPtr<FJsonObject> Dom;
			FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Doc->TextUtf16), Dom);
			benchmark::DoNotOptimize(Dom.Get());
		}
	});
	Register("DomToRecords/Ours", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			// The records are built and destroyed inside the call; the returned count keeps the
			// compiler from dropping the work.
			benchmark::DoNotOptimize(Doc->ReadRecords(Doc->Dom));
		}
	});
	Register("TextToRecords/Ours", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			// The temporary DOM lives until the end of this statement, so its release is timed as
			// well.
			benchmark::DoNotOptimize(Doc->ReadRecords(Parse(Doc->Text)));
		}
	});

	Register("WriteCondensed/Ours", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			FString Out;
			FJsonSerializer::Serialize(Doc->Dom, TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out));
			benchmark::DoNotOptimize(*Out);
		}
	});
	Register("WriteCondensed/RapidJSON", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			// Starts empty in each iteration, like our FString, so both sides pay for growing
			// their output.
			rapidjson::StringBuffer Out;
			rapidjson::Writer<rapidjson::StringBuffer> Writer(Out);
			Doc->ReferenceDom.Accept(Writer);
			benchmark::DoNotOptimize(Out.GetString());
		}
	});
	// What a request body costs: the condensed text and its UTF-8 form.
	Register("WriteCondensedUtf8/Ours", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			FString Out;
			FJsonSerializer::Serialize(Doc->Dom, TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Out));
			// Compared with RapidJSON's plain condensed writer, whose output is UTF-8 already and
			// needs no such step.
			std::string Utf8 = Out.ToUtf8();
			benchmark::DoNotOptimize(Utf8.data());
		}
	});
	Register("WritePretty/Ours", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			FString Out;
			FJsonSerializer::Serialize(Doc->Dom, TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Out));
			benchmark::DoNotOptimize(*Out);
		}
	});
	Register("WritePretty/RapidJSON", [Doc](benchmark::State& State) {
		for (auto _ : State)
		{
			rapidjson::StringBuffer Out;
			rapidjson::PrettyWriter<rapidjson::StringBuffer> Writer(Out);
			// RapidJSON's default is four spaces a level. With one tab, a line at depth 3 starts
			// with 3 bytes instead of 12.
			Writer.SetIndent('\t', 1);
			Doc->ReferenceDom.Accept(Writer);
			benchmark::DoNotOptimize(Out.GetString());
		}
	});

	const std::string& Name = Document.Name;
	// The last argument is the lowest accepted ratio of our speed to the reference's: 0.5 asks for
	// at least half of RapidJSON's, and 0.0 sets no target.
	AddSpeedComparison("parse " + Name + ", text -> FJsonObject", Prefix + "Parse/Ours", Prefix + "Parse/RapidJSON", 0.5);
	AddSpeedComparison("write condensed " + Name, Prefix + "WriteCondensed/Ours", Prefix + "WriteCondensed/RapidJSON", 0.5);
	AddSpeedComparison("write pretty " + Name, Prefix + "WritePretty/Ours", Prefix + "WritePretty/RapidJSON", 0.5);
	AddSpeedComparison("parse " + Name + " vs RapidJSON validating, full precision", Prefix + "Parse/Ours",
		Prefix + "Parse/RapidJSONStrict", 0.0);
	AddSpeedComparison("parse " + Name + " from FString", Prefix + "ParseFromFString/Ours", Prefix + "Parse/RapidJSON", 0.0);
	// A body's bytes are read as they came: that must cost no more than reading its text.
	AddSpeedComparison("parse " + Name + " from UTF-8 bytes (vs from FString)", Prefix + "Parse/Ours", Prefix + "ParseFromFString/Ours", 1.0);
	AddSpeedComparison("text -> records " + Name + " (vs RapidJSON text -> Document)", Prefix + "TextToRecords/Ours",
		Prefix + "Parse/RapidJSON", 0.0);
	AddSpeedComparison("FJsonObject -> records " + Name, Prefix + "DomToRecords/Ours", "", 0.0);
	AddSpeedComparison("write condensed as UTF-8 " + Name, Prefix + "WriteCondensedUtf8/Ours", Prefix + "WriteCondensed/RapidJSON", 0.0);
}
} // namespace

// Builds both documents, checks and measures each one, and runs the benchmarks last. A document
// that fails Prepare registers nothing, while the other still runs.
int main(int Argc, char** Argv)
{
	FOutputDeviceStdErr::Get().SetVerbosity(ELogVerbosity::Warning);

	std::vector<std::unique_ptr<FDocument>> Documents;

	auto Catalog = std::make_unique<FDocument>();
	Catalog->Name = "catalog 5 MiB";
	Catalog->Text = MakeCatalogDocument(5u << 20);
	Catalog->ReadRecords = [](const TSharedPtr<FJsonObject>& Dom) {
		FCatalogAnswer Answer;
		Answer.FromJson(Dom);
		return Answer.Elements.Num();
	};
	Documents.push_back(std::move(Catalog));

	auto Friends = std::make_unique<FDocument>();
	Friends->Name = "friends 1 MiB";
	Friends->Text = MakeFriendsDocument(1u << 20);
	Friends->ReadRecords = [](const TSharedPtr<FJsonObject>& Dom) {
		FFriendsAnswer Answer;
		Answer.FromJson(Dom);
		// These are the same five lists that the loop below counts in the DOM; a list added to one
		// place must be added to the other, or Prepare fails on the count.
		return Answer.Friends.Num() + Answer.Incoming.Num() + Answer.Outgoing.Num() + Answer.Suggested.Num() + Answer.Blocklist.Num();
	};
	Documents.push_back(std::move(Friends));

	for (const std::unique_ptr<FDocument>& Document : Documents)
	{
		Document->ExpectedEntries = 0;
		// If the parse fails the count stays 0, and Prepare, which parses again, reports the
		// refusal before it compares counts.
		if (TSharedPtr<FJsonObject> Dom = Parse(Document->Text))
		{
			// The "elements" field tells the catalog from the friends answer. A further kind of
			// document without that field would be counted by the friends lists.
			Document->ExpectedEntries = Dom->HasField(TEXT("elements"))
				? CountEntries(Dom, {TEXT("elements")})
				: CountEntries(Dom, {TEXT("friends"), TEXT("incoming"), TEXT("outgoing"), TEXT("suggested"), TEXT("blocklist")});
		}
		if (Prepare(*Document))
		{
			// Done before any timing starts, in a single parse for each side, so the heap windows
			// stay out of the timed loops.
			MeasureMemory(*Document);
			RegisterBenchmarks(*Document);
		}
	}
	return RunAndReport(Argc, Argv, "JSON");
}
