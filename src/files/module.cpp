// files module
