# The folders of the project, and for each layer's folder the folders whose
# headers it may include (itself among them): driver -> convert -> model,
# deck -> base; the deck reader depends on nothing of the writers, and of
# base only on what is in headers alone (the pool of workers, the code numbers,
# the storage helper, the rule for fresh memory).
set(MKDECK_PROJECT_FOLDERS base model deck convert driver reader tools tests python bench fuzz)
set(MKDECK_INCLUDE_RULES
  "base:base"
  "model:base,model"
  "deck:base,deck"
  "convert:base,model,deck,convert"
  "driver:base,model,deck,convert,driver"
  "reader:base,reader")
