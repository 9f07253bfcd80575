// The elements of the XML form of a job record, in document order. One table
// drives both the writer and the reader, so the two can never disagree on a
// name, a width or a place in the document.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dyx/dyx.h"

namespace dyx::xmlrecord {

enum class Kind {
  Number,        // a 32-bit word, lowercase hexadecimal
  Number64,      // JobSize64: the whole 64-bit value, up to 16 digits
  Text,          // every byte of the field as two uppercase hexadecimal digits
  Secret,        // a password: like Text, but left empty in the plain form
  Ticket,        // ZelkoJobTicket: its 8 bytes like Text; two numbers in the plain form
  ResourceList,  // the block of sixteen ResourceListItem elements
};

struct Element {
  const char *name;
  Kind kind;
  size_t offset;  // in DYXJobRecord
  size_t width;   // bytes of the field
};

#define DYX_XML_FIELD(name, kind) \
  { #name, Kind::kind, offsetof(DYXJobRecord, name), sizeof(DYXJobRecord::name) }

// secureName, Cust5, Cust6 and the padding have no element and are left alone.
inline constexpr Element kElements[] = {
    DYX_XML_FIELD(LocalJobNumber, Number),
    DYX_XML_FIELD(UserDescriptor, Text),
    DYX_XML_FIELD(AuthorizedUser, Text),
    DYX_XML_FIELD(SubmittedBy, Text),
    DYX_XML_FIELD(JobDescriptor, Text),
    DYX_XML_FIELD(Cust1, Text),
    DYX_XML_FIELD(Cust2, Text),
    DYX_XML_FIELD(JobTicket, Text),
    DYX_XML_FIELD(LPDMachineName, Text),
    DYX_XML_FIELD(LPDSrcMachine, Text),
    DYX_XML_FIELD(JobError, Text),
    DYX_XML_FIELD(outputDevName, Text),
    DYX_XML_FIELD(QueueNumber, Number),
    DYX_XML_FIELD(SourceID, Number),
    DYX_XML_FIELD(FileCount, Number),
    DYX_XML_FIELD(JobSize, Number),
    DYX_XML_FIELD(JobSize64, Number64),
    DYX_XML_FIELD(JobArrivedTime, Number),
    DYX_XML_FIELD(JobState, Number),
    DYX_XML_FIELD(JobResultState, Number),
    DYX_XML_FIELD(OldJobState, Number),
    DYX_XML_FIELD(JobAttribute, Number),
    DYX_XML_FIELD(JobScript, Number),
    DYX_XML_FIELD(NumRecords, Number),
    DYX_XML_FIELD(RecordPageCountMin, Number),
    DYX_XML_FIELD(RecordPageCountMax, Number),
    DYX_XML_FIELD(NextJob, Number),
    DYX_XML_FIELD(PreviousJob, Number),
    DYX_XML_FIELD(ResourceList, ResourceList),
    DYX_XML_FIELD(ZelkoConfig, Number),
    DYX_XML_FIELD(RealJobNumber, Number),
    DYX_XML_FIELD(NumJobPointers, Number),
    DYX_XML_FIELD(outputMode, Number),
    DYX_XML_FIELD(destination, Number),
    DYX_XML_FIELD(jobPrintTime, Number),
    DYX_XML_FIELD(cronId, Number),
    DYX_XML_FIELD(PageDescriptionLanguage, Number),
    DYX_XML_FIELD(fileLanguage, Number),
    DYX_XML_FIELD(archivePath, Text),
    DYX_XML_FIELD(korvoPlusMaster, Text),
    DYX_XML_FIELD(korvoMasterNumber, Number),
    DYX_XML_FIELD(numPages, Number),
    DYX_XML_FIELD(persPassword, Secret),
    DYX_XML_FIELD(deptPassword, Secret),
    DYX_XML_FIELD(impositionRes, Number),
    DYX_XML_FIELD(impositionPartnerNum, Number),
    DYX_XML_FIELD(OriginalJobNumber, Number),
    DYX_XML_FIELD(ZelkoJobTicket, Ticket),
};

#undef DYX_XML_FIELD

constexpr const char *kRootElement = "vor";
constexpr const char *kRecordElement = "DYXJobRecord";
constexpr const char *kResourceListItem = "ResourceListItem";
constexpr int kResourceListItems = sizeof(DYXJobRecord::ResourceList) / sizeof(int32_t);

// The widest field, JobError: the longest text an element of the document
// needs is its hexadecimal form.
constexpr size_t kWidestText = sizeof(DYXJobRecord::JobError);

constexpr bool WidestTextCoversAll() {
  for (const Element &e : kElements)
    if ((e.kind == Kind::Text || e.kind == Kind::Secret || e.kind == Kind::Ticket) &&
        e.width > kWidestText)
      return false;
  return true;
}
static_assert(WidestTextCoversAll());
static_assert(kResourceListItems == 16);
static_assert(sizeof(DYXJobRecord::JobSize64) == 8 && sizeof(DYXJobRecord::ZelkoJobTicket) == 8);

}  // namespace dyx::xmlrecord
